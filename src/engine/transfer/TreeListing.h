#pragma once

// A folder tree listed into memory: every entry with what one metadata query tells, the entries of each folder
// sorted by name so that the other tree can look them up without asking the file system again. The mirror lists
// its source and its target side by side (one of them on a helper thread) and then decides from the two listings.

#include "platform/FileSystem.h"

#include <cstddef>
#include <system_error>
#include <vector>

namespace vantor::transfer {

class TreeListing
{
public:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    struct Item
    {
        std::size_t nameOffset = 0;
        std::size_t nameLength = 0;
        platform::EntryInfo info;
        std::size_t folder = kNone; // the listing of this entry when it is a folder that was listed
    };
    struct Folder
    {
        std::size_t first = 0; // its entries: items[first, first + count), sorted by name
        std::size_t count = 0;
        bool listed = false; // false: the folder could not be listed (or the listing was ended)
    };

    // Lists `root` (a folder path ending with a separator) and every folder under it; links are entries, never
    // entered. `keepGoing` is called after every entry; when it returns false the listing ends and list() returns
    // false. A folder that cannot be listed is reported to `onError` and stays unlisted. Folder 0 is the root.
    bool list(platform::NativeString root, platform::FunctionRef<bool()> keepGoing,
              platform::FunctionRef<void(const platform::NativeString& folder, const std::error_code& error)> onError);

    platform::NativeView name(const Item& item) const { return platform::NativeView(m_names).substr(item.nameOffset, item.nameLength); }
    // The item named exactly `name` (byte for byte) in `folder`, or kNone.
    std::size_t find(std::size_t folder, platform::NativeView name) const;
    bool empty() const { return m_folders.empty(); }

    std::vector<Item>& items() { return m_items; }
    const std::vector<Folder>& folders() const { return m_folders; }

private:
    bool listFolder(platform::NativeString& path, std::size_t folder, platform::FunctionRef<bool()> keepGoing,
                    platform::FunctionRef<void(const platform::NativeString&, const std::error_code&)> onError);

    std::vector<Item> m_items;
    std::vector<Folder> m_folders;
    platform::NativeString m_names;
};

} // namespace vantor::transfer
