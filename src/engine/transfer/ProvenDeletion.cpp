/*
 * Empties a source tree of the entries its copy still matches. DeleteCopiedTree resolves both
 * roots to real paths, picks one time tolerance and hands over to CopiedTreeRemover, which walks
 * depth first, compares each entry with its counterpart just before removing it, and writes counts
 * and the first obstacle into the caller's result. A folder goes only after its entries, so one
 * kept file also keeps the folders above it. FileHeldBy applies the same SyncEngine::sameFile test
 * to a single pair and deletes nothing.
 */
#include "transfer/ProvenDeletion.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace vantor::transfer {

using platform::EntryInfo;
using platform::EntryKind;
using platform::kSeparator;
using platform::NativeString;
using platform::NativeView;

namespace {

// Serves one root only: m_stopped is never cleared. The engine and the result are held by
// reference and must outlive it.
class CopiedTreeRemover
{
public:
    CopiedTreeRemover(SyncEngine& engine, std::int64_t timeStep, CopiedTreeDeletion& result)
        : m_engine(engine)
        , m_timeStep(timeStep)
        , m_result(result)
    {
    }

    // Empties `source` (ending without a separator) of what `copy` holds; true when the folder itself went.
    bool removeFolder(NativeString& source, NativeString& copy)
    {
        const std::uint32_t previous = platform::makeFolderRemovable(source);
        // Both strings are shared buffers that the recursion extends in place. With source "/a/d"
        // the base is 4; the separator makes it 5, and each entry is cut back to 5 before its name
        // is appended, giving "/a/d/x".
        const std::size_t sourceBase = source.size();
        const std::size_t copyBase = copy.size();
        source.push_back(kSeparator);
        copy.push_back(kSeparator);
        // Collected in full first, so nothing is removed while the folder is still being listed.
        std::vector<std::pair<NativeString, EntryInfo>> entries;
        const auto error = platform::listFolder(source, [&](NativeView name, const EntryInfo& info) {
            entries.emplace_back(NativeString(name), info);
            return true;
        });
        if (error) {
            keep(source, "无法列出其内容: " + platform::errorText(error));
            source.resize(sourceBase);
            copy.resize(copyBase);
            return false;
        }
        for (const auto& [name, info] : entries) {
            // The hook runs before the flag is read, so a stop it requests spares the very next
            // entry.
            m_engine.callHook();
            if (m_engine.StopRequested) {
                m_stopped = true;
                break;
            }
            source.resize(sourceBase + 1);
            source.append(name);
            copy.resize(copyBase + 1);
            copy.append(name);
            if (info.kind == EntryKind::Folder) {
                // The result can be ignored: a subfolder that stays makes the removal of this
                // folder fail below, and a stop inside it has set m_stopped.
                removeFolder(source, copy);
                continue;
            }
            removeFile(source, copy, info);
        }
        source.resize(sourceBase);
        copy.resize(copyBase);
        if (m_stopped) {
            platform::restoreFolder(source, previous);
            return false;
        }
        // The removal itself is the test for emptiness, so a file that appeared after the listing
        // also keeps the folder.
        if (auto removeError = platform::removeEmptyFolder(source)) {
            platform::restoreFolder(source, previous);
            keep(source, "其中还有未复制的文件");
            return false;
        }
        return true;
    }

    bool stopped() const { return m_stopped; }

private:
    void removeFile(const NativeString& source, const NativeString& copy, const EntryInfo& listed)
    {
        if (listed.kind == EntryKind::Special) {
            keep(source, "不是普通文件，未复制");
            return;
        }
        // Asked again now, not taken from the listing: what counts is the file as it is when it goes.
        std::error_code error;
        const EntryInfo now = platform::queryEntry(source, error);
        if (error) {
            keep(source, "无法查看: " + platform::errorText(error));
            return;
        }
        // Counts as neither deleted nor kept.
        if (now.kind == EntryKind::Missing)
            return; // gone meanwhile
        const EntryInfo copied = platform::queryEntry(copy, error);
        if (error) {
            keep(source, "无法查看其副本: " + platform::errorText(error));
            return;
        }
        if (copied.kind == EntryKind::Missing) {
            keep(source, "副本中没有它");
            return;
        }
        if (!SyncEngine::sameFile(now, copied, m_timeStep)) {
            keep(source, "复制之后又有改动");
            return;
        }
        // A failure is recorded twice: in the engine's failure list and in the result, where it
        // affects the outcome.
        if (auto removeError = platform::removeFile(source, now)) {
            m_engine.addFailure("delete", Path(source), removeError);
            keep(source, platform::errorText(removeError));
            return;
        }
        ++m_result.deleted;
    }

    void keep(const NativeString& path, std::string reason)
    {
        // Entries are reported before the folders holding them, so the first one recorded is the
        // deepest cause. If only b/x in folder a has changed, x, b and a bring kept to 3 while
        // firstKept stays x.
        if (m_result.kept++ == 0) {
            m_result.firstKept = Path(path);
            m_result.reason = std::move(reason);
        }
    }

    SyncEngine& m_engine;
    std::int64_t m_timeStep;
    CopiedTreeDeletion& m_result;
    bool m_stopped = false;
};

} // namespace

CopiedTreeDeletion DeleteCopiedTree(SyncEngine& engine, const Path& source, const Path& copy)
{
    CopiedTreeDeletion result;
    const NativeString named = platform::withoutTrailingSeparators(source.native());
    std::error_code error;
    // Describes the name itself, before links are resolved; its kind decides later whether a link
    // remains to be removed.
    const EntryInfo namedInfo = platform::queryEntry(named, error);
    if (!error && namedInfo.kind == EntryKind::Missing)
        return result;
    NativeString real = platform::withoutTrailingSeparators(platform::existingRealPath(named, error));
    // Skipped after an error, so the first error is the one reported.
    NativeString realCopy = error ? NativeString()
                                  : platform::withoutTrailingSeparators(platform::existingRealPath(
                                        platform::withoutTrailingSeparators(copy.native()), error));
    // An empty path without an error means that side is gone. Without a copy nothing can be
    // proven, so nothing is touched.
    if (error || real.empty() || realCopy.empty()) {
        result.outcome = Outcome::WithFailures;
        result.kept = 1;
        result.firstKept = source;
        result.reason = error ? platform::errorText(error) : "它或它的副本已不存在";
        return result;
    }
    // Steps of 100 ns and 2 s give 2 s, in nanoseconds.
    const std::int64_t timeStep = std::max(platform::timePrecisionNs(real), platform::timePrecisionNs(realCopy));
    CopiedTreeRemover remover(engine, timeStep, result);
    const bool gone = remover.removeFolder(real, realCopy);
    // A draft folder behind a link: the link goes with the folder it led to, and only then.
    if (gone && namedInfo.kind == EntryKind::Link) {
        if (auto removeError = platform::removeFile(named, namedInfo)) {
            engine.addFailure("delete", source, removeError);
            ++result.kept;
        }
    }
    // A stop outranks kept entries. The kept count is tested even when the folder went, because
    // its link may have refused removal.
    if (remover.stopped())
        result.outcome = Outcome::Stopped;
    else if (!gone || result.kept > 0)
        result.outcome = Outcome::WithFailures;
    return result;
}

bool FileHeldBy(const Path& copy, const Path& source, std::string& reason)
{
    std::error_code error;
    const NativeString copyText = platform::withoutTrailingSeparators(copy.native());
    const NativeString sourceText = platform::withoutTrailingSeparators(source.native());
    const EntryInfo copied = platform::queryTarget(copyText, error);
    if (error) {
        reason = platform::errorText(error);
        return false;
    }
    const EntryInfo held = platform::queryTarget(sourceText, error);
    if (error) {
        reason = platform::errorText(error);
        return false;
    }
    // Kinds are settled before sameFile, which only asks that they be equal and not that they be
    // regular files.
    if (held.kind != EntryKind::File) {
        reason = held.kind == EntryKind::Missing ? "源数据不存在" : "源数据不是普通文件";
        return false;
    }
    if (copied.kind != EntryKind::File) {
        reason = "副本不是普通文件";
        return false;
    }
    const std::int64_t timeStep = std::max(platform::timePrecisionNs(copyText), platform::timePrecisionNs(sourceText));
    if (!SyncEngine::sameFile(copied, held, timeStep)) {
        // Both are regular files here, so only size or time can differ: 100 against 120 bytes
        // names the size, equal sizes leave the time.
        reason = copied.size != held.size ? "源数据大小不同" : "源数据修改时间不同";
        return false;
    }
    return true;
}

} // namespace vantor::transfer
