// The mirror under sustained change: rounds of random changes to a tree of 5,000 files (added, deleted, grown,
// shrunk, touched, renamed, a file replaced by a folder and back), each followed by the mirror in this process and
// `rsync -a --delete` on a copy: the two trees agree in every entry, time and mode after every round, and the
// memory the mirror takes does not grow (its peak heap in a run and what it keeps afterwards, counted by this
// program's operator new). VANTOR_LOAD_ROUNDS=200 runs more rounds than the default 25.
#include "RandomTrees.h"
#include "platform/ProcessMemory.h"
#include "transfer/SyncEngine.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

// Every allocation of this program carries its size in front, so live and peak bytes can be counted.
std::atomic<std::int64_t> g_liveBytes{0};
std::atomic<std::int64_t> g_peakBytes{0};
constexpr std::size_t kHeader = 16; // keeps the alignment of malloc

} // namespace

void* operator new(std::size_t size)
{
    void* block = std::malloc(size + kHeader);
    if (!block)
        throw std::bad_alloc();
    *static_cast<std::size_t*>(block) = size;
    const std::int64_t live = g_liveBytes += static_cast<std::int64_t>(size);
    for (std::int64_t peak = g_peakBytes; live > peak && !g_peakBytes.compare_exchange_weak(peak, live);) {
    }
    return static_cast<char*>(block) + kHeader;
}

#if defined(__GNUC__) && !defined(__clang__)
// The block came from malloc in operator new above, 16 bytes before the pointer it gave out.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#pragma GCC diagnostic ignored "-Warray-bounds"
#endif
void operator delete(void* pointer) noexcept
{
    if (!pointer)
        return;
    void* block = static_cast<char*>(pointer) - kHeader;
    g_liveBytes -= static_cast<std::int64_t>(*static_cast<std::size_t*>(block));
    std::free(block);
}

void operator delete(void* pointer, std::size_t) noexcept
{
    operator delete(pointer);
}

using namespace vantor::test;
using namespace vantor::transfer;

#ifndef _WIN32
namespace {

// The tree under change: its files (relative paths) and the random choices.
class ChangingTree
{
public:
    ChangingTree(fs::path root, std::uint64_t seed)
        : m_root(std::move(root))
        , m_generator(seed)
    {
    }

    void create(int files)
    {
        for (int i = 0; i < files; ++i)
            add();
    }

    // One random change.
    void change()
    {
        if (m_files.empty()) {
            add();
            return;
        }
        const std::size_t index = static_cast<std::size_t>(m_generator.pick(static_cast<int>(m_files.size())));
        const fs::path path = m_root / m_files[index];
        switch (m_generator.pick(8)) {
        case 0: add(); break;
        case 1: // deleted
            fs::remove(path);
            removeEmptyFolders(m_files[index]);
            m_files.erase(m_files.begin() + static_cast<std::ptrdiff_t>(index));
            break;
        case 2: // grown, shrunk: the time as the writer leaves it, or one set afterwards
        case 3: {
            const auto size = fs::file_size(path);
            if (m_generator.chance(50))
                std::ofstream(path, std::ios::binary | std::ios::app) << m_generator.bytes(1 + m_generator.pick(3000));
            else
                fs::resize_file(path, size / 2);
            if (m_generator.chance(50))
                setWriteTime(path, m_generator.time());
            break;
        }
        case 4: setWriteTime(path, m_generator.time()); break; // touched
        case 5: { // renamed, perhaps into another folder
            const std::string rel = freeName();
            fs::create_directories(m_root / parentOf(rel));
            fs::rename(path, m_root / rel);
            removeEmptyFolders(m_files[index]);
            m_files[index] = rel;
            break;
        }
        case 6: { // replaced by a folder that holds a file
            fs::remove(path);
            const std::string inside = m_files[index] + "/inside.dat";
            writeFile(m_root / inside, m_generator.bytes(m_generator.pick(3000)), 0);
            setWriteTime(m_root / inside, m_generator.time());
            m_files[index] = inside;
            m_replaced.push_back(inside);
            break;
        }
        default: // a folder made from a file replaced by a file again
            if (!m_replaced.empty()) {
                const std::string inside = m_replaced.back();
                m_replaced.pop_back();
                const auto it = std::find(m_files.begin(), m_files.end(), inside);
                if (it == m_files.end() || !fs::exists(m_root / inside))
                    break;
                const std::string folder = parentOf(inside);
                fs::remove_all(m_root / folder);
                writeFile(m_root / folder, m_generator.bytes(m_generator.pick(3000)), 0);
                setWriteTime(m_root / folder, m_generator.time());
                *it = folder;
            }
        }
    }

    std::size_t fileCount() const { return m_files.size(); }

private:
    // A path no entry has yet, in a folder d<n>/e<n>.
    std::string freeName()
    {
        for (;;) {
            const std::string rel = "d" + std::to_string(m_generator.pick(40)) + "/e" +
                                    std::to_string(m_generator.pick(5)) + "/f" +
                                    std::to_string(m_generator.pick(1'000'000)) + ".dat";
            std::error_code error;
            if (!fs::exists(m_root / rel, error))
                return rel;
        }
    }

    void add()
    {
        const std::string rel = freeName();
        writeFile(m_root / rel, m_generator.bytes(m_generator.pick(4000)), 0);
        setWriteTime(m_root / rel, m_generator.time());
        m_files.push_back(rel);
    }

    // Folders that the last file left empty go too: a folder made and emptied between two runs would be one the
    // mirror never makes (only as the parent of a copy), where rsync makes every folder.
    void removeEmptyFolders(std::string rel)
    {
        std::error_code error;
        for (rel = parentOf(rel); !rel.empty() && fs::is_empty(m_root / rel, error) && fs::remove(m_root / rel, error);
             rel = parentOf(rel)) {
        }
    }

    fs::path m_root;
    TreeGenerator m_generator;
    std::vector<std::string> m_files;
    std::vector<std::string> m_replaced;
};

} // namespace
#endif

TEST(SustainedLoad, MirrorMatchesRsyncRoundAfterRoundInFlatMemory)
{
#ifdef _WIN32
    GTEST_SKIP() << "rsync is a POSIX tool";
#else
    if (std::system("rsync --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "rsync is not installed";
    const int rounds = casesFromEnvironment("VANTOR_LOAD_ROUNDS", 25);
    constexpr int kSettled = 20; // memory is compared with the highest of these first rounds
    TempDir dir(memoryTempBase());
    const fs::path src = dir / "src", ours = dir / "ours", theirs = dir / "theirs";
    ChangingTree tree(src, 20240601);
    tree.create(5000);

    SyncEngine engine;
    engine.SrcRoot = src;
    engine.DstRoot = ours;
    std::int64_t settledPeak = 0, settledKept = 0, highestPeak = 0, highestKept = 0;
    std::error_code memoryError;
    std::uint64_t firstResident = 0, lastResident = 0;
    for (int round = 0; round <= rounds && !HasFailure(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        if (round > 0)
            for (int i = 0; i < 100; ++i)
                tree.change();
        const std::string command = "rsync -a --delete --modify-window=-1 '" + src.string() + "/' '" +
                                    theirs.string() + "/'";
        ASSERT_EQ(std::system(command.c_str()), 0);

        engine.reset();
        const std::int64_t before = g_liveBytes;
        g_peakBytes = before;
        EXPECT_EQ(engine.FolderSync(), Outcome::Complete);
        const std::int64_t peak = g_peakBytes - before;
        const std::int64_t kept = g_liveBytes - before; // what the run left allocated (the engine's own)
        EXPECT_EQ(engine.ProcessedFiles, static_cast<std::int64_t>(tree.fileCount()));

        FullSnapshot expected = fullSnapshot(theirs);
        expected["."] = heldAt(src); // rsync leaves the root with the time of its own last change in it
        EXPECT_EQ(differences(fullSnapshot(ours), expected), "");

        vantor::platform::trimWorkingSet();
        lastResident = vantor::platform::residentBytes(memoryError);
        if (round <= kSettled) {
            settledPeak = std::max(settledPeak, peak);
            settledKept = std::max(settledKept, kept);
            firstResident = round == kSettled ? lastResident : firstResident;
        } else {
            highestPeak = std::max(highestPeak, peak);
            highestKept += kept; // summed: what the later runs kept in all
            EXPECT_LE(peak, settledPeak + settledPeak / 10) << "the mirror's peak heap grew";
            EXPECT_LE(highestKept, settledPeak / 10) << "the engine keeps more after each run";
        }
    }
    std::printf("%d rounds of 100 changes on %zu files: mirror peak heap %lld bytes in rounds 0-%d, %lld after; "
                "kept by a run at most %lld bytes in rounds 0-%d, %lld in all after; resident %llu KiB at round %d, %llu KiB at the end\n",
                rounds, tree.fileCount(), static_cast<long long>(settledPeak), kSettled,
                static_cast<long long>(highestPeak), static_cast<long long>(settledKept), kSettled,
                static_cast<long long>(highestKept), static_cast<unsigned long long>(firstResident >> 10), kSettled,
                static_cast<unsigned long long>(lastResident >> 10));
#endif
}
