// Test helper: mirrors argv[1] into argv[2] in a process of its own (run as another user, or killed midway, by
// the fault tests) and prints "processed updated deleted failed", then one line per failure on stderr.
#include "transfer/SyncEngine.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: mirror_child SOURCE TARGET\n");
        return 2;
    }
    vantor::transfer::SyncEngine engine;
    engine.SrcRoot = argv[1];
    engine.DstRoot = argv[2];
    engine.FolderSync();
    std::printf("%lld %lld %lld %lld\n", static_cast<long long>(engine.ProcessedFiles.load()),
                static_cast<long long>(engine.UpdatedFiles.load()), static_cast<long long>(engine.DeletedItems.load()),
                static_cast<long long>(engine.FailedItems.load()));
    for (const auto& failure : engine.failures())
        std::fprintf(stderr, "%s %s: %s\n", failure.action.c_str(), failure.path.string().c_str(), failure.reason.c_str());
    return 0;
}
