/*
 * Reads a folder tree depth first into flat arrays of items and folders plus one string holding
 * all names, linked by index and offset so that growing them breaks no link. A folder's entries
 * are taken in as one run and sorted before its subfolders are entered, whose runs land behind it.
 * find() relies on that: it does a binary search within one folder's run, so items must not be
 * reordered afterwards.
 */
#include "transfer/TreeListing.h"

#include <algorithm>

namespace vantor::transfer {

using platform::EntryInfo;
using platform::EntryKind;
using platform::NativeString;
using platform::NativeView;

bool TreeListing::list(NativeString root, platform::FunctionRef<bool()> keepGoing,
                       platform::FunctionRef<void(const NativeString&, const std::error_code&)> onError)
{
    m_items.clear();
    m_folders.clear();
    m_names.clear();
    m_folders.emplace_back();
    return listFolder(root, 0, keepGoing, onError);
}

bool TreeListing::listFolder(NativeString& path, std::size_t folder, platform::FunctionRef<bool()> keepGoing,
                             platform::FunctionRef<void(const NativeString&, const std::error_code&)> onError)
{
    const std::size_t base = path.size(); // ends with a separator
    const std::size_t first = m_items.size();
    bool going = true;
    const auto error = platform::listFolder(path, [&](NativeView name, const EntryInfo& info) {
        Item item;
        item.nameOffset = m_names.size();
        item.nameLength = name.size();
        item.info = info;
        m_names.append(name);
        m_items.push_back(item);
        going = keepGoing();
        return going;
    });
    const std::size_t end = m_items.size();
    std::sort(m_items.begin() + static_cast<std::ptrdiff_t>(first), m_items.begin() + static_cast<std::ptrdiff_t>(end),
              [this](const Item& a, const Item& b) { return name(a) < name(b); });
    // Set before the exits below, so a stopped or failed folder keeps the entries it got while
    // `listed` stays false.
    m_folders[folder].first = first;
    m_folders[folder].count = end - first;
    if (!going)
        return false;
    if (error) {
        onError(path, error);
        return true;
    }
    m_folders[folder].listed = true;
    // Indices, not references: the recursion grows both vectors and may move their storage.
    for (std::size_t i = first; i < end; ++i) {
        if (m_items[i].info.kind != EntryKind::Folder)
            continue;
        const std::size_t child = m_folders.size();
        m_folders.emplace_back();
        m_items[i].folder = child;
        // One buffer serves the whole recursion, so each level cuts it back to its own folder.
        path.resize(base);
        path.append(name(m_items[i]));
        path.push_back(platform::kSeparator);
        if (!listFolder(path, child, keepGoing, onError)) {
            path.resize(base);
            return false;
        }
    }
    path.resize(base);
    return true;
}

std::size_t TreeListing::find(std::size_t folder, NativeView wanted) const
{
    if (folder == kNone || folder >= m_folders.size())
        return kNone;
    const Folder& f = m_folders[folder];
    const auto begin = m_items.begin() + static_cast<std::ptrdiff_t>(f.first);
    const auto end = begin + static_cast<std::ptrdiff_t>(f.count);
    const auto it = std::lower_bound(begin, end, wanted, [this](const Item& item, NativeView n) { return name(item) < n; });
    // lower_bound may stop at a neighbour: seeking "b" among "a" and "c" lands on "c", hence the
    // comparison.
    if (it == end || name(*it) != wanted)
        return kNone;
    return static_cast<std::size_t>(it - m_items.begin());
}

} // namespace vantor::transfer
