#pragma once

// Seeded random folder trees for the differential, kill and load tests: a plan (relative path -> kind, bytes or
// link text, last-write time, mode) that can be written out as often as needed, and full snapshots that also hold
// folders' times and every entry's mode, so a tree can be compared with what rsync and cp leave, to the nanosecond.

#include "TreeFixture.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vantor::test {

using vantor::platform::FileTime;

struct Planned
{
    char kind = 'f';   // 'f' file, 'd' folder, 'l' link
    std::string bytes; // file contents or link text
    FileTime time;
    unsigned mode = 0644; // permission bits of files and folders
};
// Relative generic paths, without the root; every folder on the way is an entry of its own.
using TreePlan = std::map<std::string, Planned>;

inline std::string parentOf(const std::string& rel)
{
    const auto slash = rel.rfind('/');
    return slash == std::string::npos ? std::string() : rel.substr(0, slash);
}

inline bool isBelow(const std::string& rel, const std::string& folder)
{
    return folder.empty() || (rel.size() > folder.size() && rel.compare(0, folder.size(), folder) == 0 &&
                              rel[folder.size()] == '/');
}

// 64-bit FNV-1a: snapshots keep a digest of each file, not its bytes.
inline std::uint64_t digest(const std::string& bytes)
{
    std::uint64_t hash = 1469598103934665603ull;
    for (const unsigned char c : bytes)
        hash = (hash ^ c) * 1099511628211ull;
    return hash;
}

#ifndef _WIN32
// Writes `plan` under `root` (made when missing): folders first with room to write, files and links with their
// modes and times, then the folders' modes and times, deepest first.
inline void writePlan(const fs::path& root, const TreePlan& plan)
{
    fs::create_directories(root);
    for (const auto& [rel, entry] : plan) {
        const fs::path path = root / fs::u8path(rel);
        switch (entry.kind) {
        case 'd':
            fs::create_directory(path);
            break;
        case 'l':
            fs::create_symlink(entry.bytes, path);
            setWriteTime(path, entry.time);
            break;
        default: {
            std::ofstream(path, std::ios::binary).write(entry.bytes.data(), std::streamsize(entry.bytes.size()));
            ::chmod(path.c_str(), entry.mode);
            setWriteTime(path, entry.time);
        }
        }
    }
    for (auto it = plan.rbegin(); it != plan.rend(); ++it) {
        if (it->second.kind != 'd')
            continue;
        const fs::path path = root / fs::u8path(it->first);
        ::chmod(path.c_str(), it->second.mode);
        setWriteTime(path, it->second.time);
    }
}
#endif

// What a tree holds, every entry with kind, size, time (folders too), mode (links: 0) and a digest of the bytes (or
// the link text itself). The root is ".".
struct Held
{
    char kind = 'f';
    std::int64_t size = 0;
    FileTime time;
    unsigned mode = 0;
    std::string bytes; // digest of a file's contents, text of a link
    auto operator<=>(const Held&) const = default;
};
using FullSnapshot = std::map<std::string, Held>;

#ifndef _WIN32
inline Held heldAt(const fs::path& path)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return {'?', 0, {}, 0, {}};
    Held held;
    held.time = {static_cast<std::int64_t>(st.st_mtim.tv_sec), static_cast<std::int32_t>(st.st_mtim.tv_nsec)};
    if (S_ISLNK(st.st_mode)) {
        held.kind = 'l';
        held.size = st.st_size;
        held.bytes = fs::read_symlink(path).string();
    } else if (S_ISDIR(st.st_mode)) {
        held.kind = 'd';
        held.mode = st.st_mode & 07777;
    } else {
        held.kind = S_ISREG(st.st_mode) ? 'f' : 's';
        held.size = st.st_size;
        held.mode = st.st_mode & 07777;
        held.bytes = std::to_string(digest(readFile(path)));
    }
    return held;
}

inline FullSnapshot fullSnapshot(const fs::path& root)
{
    FullSnapshot result;
    result["."] = heldAt(root);
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
        result[it->path().lexically_relative(root).generic_string()] = heldAt(it->path());
    return result;
}
#endif

inline std::string describe(const Held& held)
{
    std::ostringstream out;
    out << held.kind << " size " << held.size << " time " << held.time.sec << "." << held.time.nsec << " mode 0"
        << std::oct << held.mode << std::dec << " " << (held.kind == 'l' ? "-> " : "#") << held.bytes;
    return out.str();
}

// The first differences between two snapshots, one line each; empty when they agree.
inline std::string differences(const FullSnapshot& actual, const FullSnapshot& expected, int limit = 8)
{
    std::string text;
    int count = 0;
    const auto note = [&](const std::string& rel, const std::string& what) {
        if (count++ < limit)
            text += "  " + rel + ": " + what + "\n";
    };
    for (const auto& [rel, held] : actual) {
        const auto it = expected.find(rel);
        if (it == expected.end())
            note(rel, "unexpected " + describe(held));
        else if (it->second != held)
            note(rel, describe(held) + "\n      expected " + describe(it->second));
    }
    for (const auto& [rel, held] : expected)
        if (!actual.count(rel))
            note(rel, "missing, expected " + describe(held));
    if (count > limit)
        text += "  ... " + std::to_string(count - limit) + " more\n";
    return text;
}

// The number of cases (or rounds) a test runs: `fallback`, or the environment variable `name` when it is set.
inline int casesFromEnvironment(const char* name, int fallback)
{
    const char* value = std::getenv(name);
    const int wanted = value ? std::atoi(value) : 0;
    return wanted > 0 ? wanted : fallback;
}

// Builds random source trees and targets that differ from them in every way the mirror and the tree copy meet.
class TreeGenerator
{
public:
    explicit TreeGenerator(std::uint64_t seed)
        : m_random(seed)
    {
        m_pool.resize(256 << 10);
        for (auto& c : m_pool)
            c = static_cast<char>(m_random());
    }

    int pick(int n) { return static_cast<int>(m_random() % static_cast<std::uint64_t>(n)); }
    bool chance(int percent) { return pick(100) < percent; }

    // Names with blanks, CJK, hidden ones, 250 bytes long, pairs that differ only in letter case, and "media" in
    // several forms (the mirror's media rule looks for "media/" anywhere below the target).
    std::string name(bool folder)
    {
        switch (pick(14)) {
        case 0: return "x y " + std::to_string(pick(9));
        case 1: return "素材" + std::to_string(pick(9));
        case 2: return "草稿 视频" + std::to_string(pick(9));
        case 3: return ".hidden" + std::to_string(pick(5));
        case 4: return std::string(246, 'L') + std::to_string(1000 + pick(9000)); // 250 bytes
        case 5: return longCjk(); // 249 bytes
        case 6: return (chance(50) ? "Clip" : "clip") + std::to_string(pick(3)); // case twins
        case 7: return folder ? "media" : "media.mp4";
        case 8: return folder && chance(50) ? "socialmedia" : "draft_content.json";
        default: return std::string(chance(50) ? "a" : "b") + std::to_string(pick(30)) + (folder ? "" : ".dat");
        }
    }

    // Bytes from the random pool: mostly small files, some up to 200 KB, a few empty.
    std::string bytes(std::size_t size) { return m_pool.substr(static_cast<std::size_t>(pick(4096)), size); }
    std::size_t fileSize()
    {
        const int kind = pick(20);
        return kind == 0 ? 0 : kind < 14 ? static_cast<std::size_t>(pick(2048)) : kind < 19 ? pick(20 << 10) : pick(200 << 10);
    }

    // Recent times with nanoseconds, and some before 1970 and after 2262.
    FileTime time()
    {
        const int kind = pick(20);
        const std::int64_t sec = kind == 0   ? secondsAt(1930) + pick(1'000'000'000)
                                 : kind == 1 ? secondsAt(2263) + pick(1'000'000'000) // past 64-bit nanoseconds
                                             : 1'700'000'000 + pick(100'000'000);
        return {sec, pick(4) == 0 ? 0 : pick(1'000'000'000)};
    }

    unsigned fileMode() { return chance(10) ? 0444 : chance(10) ? 0600 : 0644; }
    unsigned folderMode() { return chance(8) ? 0555 : chance(8) ? 0700 : 0755; }

    // A source tree of about `files` files and links in `folders` folders (some empty, "media" at several depths).
    TreePlan source(int folders, int files)
    {
        TreePlan plan;
        std::vector<std::string> made{""};
        for (int i = 0; i < folders; ++i) {
            const std::string& parent = made[static_cast<std::size_t>(pick(static_cast<int>(made.size())))];
            if (std::count(parent.begin(), parent.end(), '/') >= 3)
                continue;
            const std::string rel = join(parent, name(true));
            if (plan.emplace(rel, Planned{'d', {}, time(), folderMode()}).second)
                made.push_back(rel);
        }
        for (int i = 0; i < files; ++i) {
            const std::string& parent = made[static_cast<std::size_t>(pick(static_cast<int>(made.size())))];
            const std::string rel = join(parent, name(false));
            if (plan.count(rel))
                continue;
            if (chance(12)) // links to a file, a folder, and nowhere
                plan[rel] = {'l', linkText(plan, parent), time(), 0777};
            else
                plan[rel] = {'f', bytes(fileSize()), time(), fileMode()};
        }
        return plan;
    }

    // A target for `source`: entries missing, equal, of another size, time (by 1 ns or seconds), mode, of equal
    // size and time with other bytes, of another kind (folder for file, file for folder, links in their place),
    // links with another text of the same length, and stale files, links and folders, also under "media".
    TreePlan target(const TreePlan& source)
    {
        TreePlan plan;
        const auto folderThere = [&](const std::string& rel) {
            const auto parent = parentOf(rel);
            return parent.empty() || (plan.count(parent) && plan[parent].kind == 'd');
        };
        for (const auto& [rel, entry] : source) {
            if (!folderThere(rel) || chance(15))
                continue; // missing
            Planned copy = entry;
            const int variant = pick(100);
            if (entry.kind == 'd') {
                if (variant < 6)
                    copy = {'f', bytes(fileSize()), time(), fileMode()}; // a file where the source has a folder
                else if (variant < 12)
                    copy = {'l', chance(50) ? std::string("..") : "nowhere", time(), 0777};
                else if (variant < 50) {
                    copy.time = time();
                    copy.mode = folderMode();
                }
            } else if (entry.kind == 'l') {
                if (variant < 25)
                    copy.time = time();
                else if (variant < 50)
                    copy.bytes = std::string(entry.bytes.size(), 'q'); // other text, same length and time
                else if (variant < 60)
                    copy = {'f', bytes(entry.bytes.size()), entry.time, fileMode()};
            } else if (variant < 10) {
                copy.bytes += "+"; // grown, same time
            } else if (variant < 20) {
                copy.time.nsec = (copy.time.nsec + 1) % 1'000'000'000; // 1 ns apart
            } else if (variant < 28) {
                copy.time.sec -= 2;
            } else if (variant < 38) {
                copy.bytes = bytes(entry.bytes.size()); // same size and time, other bytes: kept
                if (copy.bytes == entry.bytes && !copy.bytes.empty())
                    copy.bytes[0] = static_cast<char>(copy.bytes[0] ^ 1);
            } else if (variant < 44) {
                copy.mode = entry.mode == 0644 ? 0600 : 0644;
            } else if (variant < 50) {
                copy = {'d', {}, time(), folderMode()}; // a folder where the source has a file
                plan[rel] = copy;
                plan[rel + "/inside.dat"] = {'f', bytes(fileSize()), time(), fileMode()};
                continue;
            } else if (variant < 54) {
                copy = {'l', "../elsewhere", time(), 0777};
            }
            plan[rel] = copy;
        }
        // Stale entries, in folders of the target and below new folders of stale names and of "media" ones.
        std::vector<std::string> folders{""};
        for (const auto& [rel, entry] : plan)
            if (entry.kind == 'd')
                folders.push_back(rel);
        const std::string deeper = join(folders[static_cast<std::size_t>(pick(static_cast<int>(folders.size())))], "media");
        for (const std::string& extra : {std::string("media"), std::string("media/sub"), std::string("old"),
                                        std::string("old/media"), deeper}) {
            if (chance(40) && folderThere(extra) && !plan.count(extra)) {
                plan[extra] = {'d', {}, time(), folderMode()};
                folders.push_back(extra);
            }
        }
        for (int i = 0, count = 3 + pick(10); i < count; ++i) {
            const std::string& parent = folders[static_cast<std::size_t>(pick(static_cast<int>(folders.size())))];
            const std::string own = name(false);
            const std::string rel = join(parent, own.size() > 240 ? own : "stale " + own);
            if (plan.count(rel) || source.count(rel) || !folderThere(rel))
                continue;
            plan[rel] = chance(80) ? Planned{'f', bytes(fileSize()), time(), fileMode()}
                                   : Planned{'l', "nowhere", time(), 0777};
        }
        return plan;
    }

private:
    static std::string join(const std::string& parent, const std::string& name)
    {
        return parent.empty() ? name : parent + "/" + name;
    }

    std::string longCjk()
    {
        std::string text;
        for (int i = 0; i < 83; ++i)
            text += "影";
        return text; // 249 bytes
    }

    std::string linkText(const TreePlan& plan, const std::string& parent)
    {
        const int kind = pick(3);
        if (kind == 0)
            return "nowhere" + std::to_string(pick(5));
        for (const auto& [rel, entry] : plan) // a sibling (a folder for kind 1, anything else for 2)
            if (parentOf(rel) == parent && (entry.kind == 'd') == (kind == 1) && chance(50))
                return rel.substr(parent.empty() ? 0 : parent.size() + 1);
        return kind == 1 ? ".." : "../x";
    }

    std::mt19937_64 m_random;
    std::string m_pool;
};

// Whether rsync, the peer of the differential and load tests, runs here.
inline bool rsyncRuns()
{
    return std::system("rsync --version >/dev/null 2>&1") == 0;
}

// The load tests' rounds (VANTOR_LOAD_ROUNDS, 25 by default) and the first rounds whose highest memory the later
// ones are held to.
inline int loadRounds()
{
    return casesFromEnvironment("VANTOR_LOAD_ROUNDS", 25);
}
constexpr int kLoadSettledRounds = 20;

#ifndef _WIN32
// A tree under sustained change (the load tests): 5,000 or so files in folders d<n>/e<n>, and one random change
// at a time: a file added, deleted, grown, shrunk, touched, renamed, replaced by a folder and back. Folders that
// a change empties go too, so that the tree is always one that rsync and the mirror leave alike.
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

    // A round of a load test: 100 random changes (none in round 0), then `rsync -a --delete` of the tree into
    // `copy`; false when rsync fails.
    bool changeThenRsync(int round, const fs::path& copy)
    {
        for (int i = 0; round > 0 && i < 100; ++i)
            change();
        const std::string command = "rsync -a --delete --modify-window=-1 '" + m_root.string() + "/' '" +
                                    copy.string() + "/'";
        return std::system(command.c_str()) == 0;
    }

    // How `mirror` differs from rsync's `copy` of this tree ("" when in nothing). rsync leaves the root with the
    // time of its own last change in it; the mirror gives it the tree's.
    std::string differencesFrom(const fs::path& mirror, const fs::path& copy) const
    {
        FullSnapshot expected = fullSnapshot(copy);
        expected["."] = heldAt(m_root);
        return differences(fullSnapshot(mirror), expected);
    }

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
#endif

} // namespace vantor::test
