// vantor-bench-trees: seeded file trees for scripts/bench transfer (standard library only).
//   vantor-bench-trees drafts DIR [--seed S] [--folders N]   draft-like folders: ~60 files each, 2-4 levels, JSON
//                                                            1-200 KB, thumbnails, caches up to 5 MB
//   vantor-bench-trees small DIR [--seed S] [--files N]      N files (default 50,000) of 0.5-16 KB, 2 levels
//   vantor-bench-trees large DIR [--files N] [--mb M]        N files (default 8) of M MiB (default 256)
//   vantor-bench-trees change DIR [--seed S] [--percent P]   rewrites P % (default 1) of the files under DIR: half
//                                                            with a new size, half with the same size; every one
//                                                            gets a new last-write time
// Prints the number of files and bytes written (or changed).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// xorshift64*: fast, seeded, the same on every platform.
class Random
{
public:
    explicit Random(std::uint64_t seed) : m_state(seed * 0x9E3779B97F4A7C15ull + 1) {}
    std::uint64_t next()
    {
        m_state ^= m_state >> 12;
        m_state ^= m_state << 25;
        m_state ^= m_state >> 27;
        return m_state * 0x2545F4914F6CDD1Dull;
    }
    std::uint64_t between(std::uint64_t low, std::uint64_t high) { return low + next() % (high - low + 1); }
    // Log-uniform between low and high: many small values, a few large ones.
    std::uint64_t logBetween(std::uint64_t low, std::uint64_t high)
    {
        const double u = double(next() >> 11) / double(1ull << 53);
        return std::uint64_t(double(low) * std::pow(double(high) / double(low), u));
    }

private:
    std::uint64_t m_state;
};

struct Totals
{
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
};

// Writes `size` bytes of incompressible content.
void writeFile(const fs::path& path, std::uint64_t size, Random& random, Totals& totals)
{
    static std::vector<std::uint64_t> block(1 << 17); // 1 MiB
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.string().c_str());
        std::exit(1);
    }
    std::uint64_t left = size;
    while (left > 0) {
        const std::uint64_t chunk = std::min<std::uint64_t>(left, block.size() * 8);
        for (std::size_t i = 0; i < (chunk + 7) / 8; ++i)
            block[i] = random.next();
        out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(chunk));
        left -= chunk;
    }
    if (!out) {
        std::fprintf(stderr, "write failed: %s\n", path.string().c_str());
        std::exit(1);
    }
    ++totals.files;
    totals.bytes += size;
}

void makeDrafts(const fs::path& root, std::uint64_t seed, int folders, Totals& totals)
{
    Random random(seed);
    for (int d = 0; d < folders; ++d) {
        const fs::path draft = root / ("draft_" + std::to_string(1000 + d));
        const fs::path resources = draft / "Resources";
        const fs::path thumbs = resources / "thumbnails" / "video";
        const fs::path cache = draft / ".cache" / "render" / "segments";
        const fs::path audio = resources / "audioAlg";
        for (const fs::path& folder : {thumbs, cache, audio, draft / "adjust_mask", draft / "matting"})
            fs::create_directories(folder);
        // Index-like JSON files at the top (1-200 KB).
        for (const char* name : {"draft_content.json", "draft_meta_info.json", "draft_agency_config.json",
                                 "draft_virtual_store.json", "attachment_pc_common.json", "key_value.json",
                                 "draft_content.json.bak"})
            writeFile(draft / name, random.logBetween(1 << 10, 200 << 10), random, totals);
        writeFile(draft / "draft_cover.jpg", random.between(20 << 10, 120 << 10), random, totals);
        // Thumbnails (4-64 KB), two levels down.
        for (int t = 0; t < 40; ++t)
            writeFile(thumbs / ("frame_" + std::to_string(t) + ".jpg"), random.between(4 << 10, 64 << 10), random,
                      totals);
        // Audio analysis and masks (small).
        for (int a = 0; a < 3; ++a)
            writeFile(audio / ("beat_" + std::to_string(a) + ".json"), random.between(1 << 10, 30 << 10), random,
                      totals);
        writeFile(draft / "adjust_mask" / "mask.png", random.between(8 << 10, 60 << 10), random, totals);
        writeFile(draft / "matting" / "matte.dat", random.between(8 << 10, 60 << 10), random, totals);
        // Render caches, three levels down: log-uniform 4 KB-5 MB.
        for (int c = 0; c < 8; ++c)
            writeFile(cache / ("seg_" + std::to_string(c) + ".cache"), random.logBetween(4 << 10, 5 << 20), random,
                      totals);
    }
}

void makeSmall(const fs::path& root, std::uint64_t seed, int files, Totals& totals)
{
    Random random(seed);
    const int perFolder = 100;
    const int perGroup = 25;
    for (int i = 0; i < files; ++i) {
        const int folder = i / perFolder;
        const fs::path dir = root / ("g" + std::to_string(folder / perGroup)) / ("d" + std::to_string(folder));
        if (i % perFolder == 0)
            fs::create_directories(dir);
        writeFile(dir / ("f" + std::to_string(i) + ".bin"), random.between(512, 16 << 10), random, totals);
    }
}

void makeLarge(const fs::path& root, int files, std::uint64_t megabytes, Totals& totals)
{
    Random random(7);
    fs::create_directories(root);
    for (int i = 0; i < files; ++i)
        writeFile(root / ("clip_" + std::to_string(i) + ".mp4"), megabytes << 20, random, totals);
}

void change(const fs::path& root, std::uint64_t seed, double percent, Totals& totals)
{
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    Random random(seed);
    const auto count = std::size_t(double(files.size()) * percent / 100.0 + 0.5);
    // A seeded partial shuffle picks the files.
    for (std::size_t i = 0; i < count && i < files.size(); ++i)
        std::swap(files[i], files[i + random.next() % (files.size() - i)]);
    for (std::size_t i = 0; i < count && i < files.size(); ++i) {
        const std::uint64_t old = fs::file_size(files[i]);
        const fs::file_time_type time = fs::last_write_time(files[i]);
        const std::uint64_t size = i % 2 ? old : old + 1 + random.next() % 4096;
        writeFile(files[i], size, random, totals);
        fs::last_write_time(files[i], time + std::chrono::seconds(3600 + std::int64_t(i)));
    }
}

int usage()
{
    std::fputs("usage: vantor-bench-trees drafts|small|large|change DIR [--seed S] [--folders N] [--files N] "
               "[--mb M] [--percent P]\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return usage();
    const std::string what = argv[1];
    const fs::path dir = argv[2];
    std::uint64_t seed = 1;
    long long folders = 60, files = -1, megabytes = 256;
    double percent = 1.0;
    for (int i = 3; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--seed")
            seed = std::strtoull(argv[i + 1], nullptr, 10);
        else if (option == "--folders")
            folders = std::atoll(argv[i + 1]);
        else if (option == "--files")
            files = std::atoll(argv[i + 1]);
        else if (option == "--mb")
            megabytes = std::atoll(argv[i + 1]);
        else if (option == "--percent")
            percent = std::atof(argv[i + 1]);
        else
            return usage();
    }
    if ((argc - 3) % 2)
        return usage();
    Totals totals;
    if (what == "drafts")
        makeDrafts(dir, seed, int(folders), totals);
    else if (what == "small")
        makeSmall(dir, seed, int(files < 0 ? 50000 : files), totals);
    else if (what == "large")
        makeLarge(dir, int(files < 0 ? 8 : files), std::uint64_t(megabytes), totals);
    else if (what == "change")
        change(dir, seed, percent, totals);
    else
        return usage();
    std::printf("%llu files, %llu bytes\n", static_cast<unsigned long long>(totals.files),
                static_cast<unsigned long long>(totals.bytes));
    return 0;
}
