// Test helper: mirrors argv[1] into argv[2] in a process of its own (run as another user, or killed midway, by
// the fault tests) and prints "processed updated deleted failed", then one line per failure on stderr. A third
// argument "copy" or "overwrite" makes it a tree copy (without or with overwrite) instead. SIGINT and SIGTERM ask
// the engine to stop, as vantor-cli's handlers do.
#include "transfer/SyncEngine.h"

#include <csignal>
#include <cstdio>
#include <cstring>

namespace {
vantor::transfer::SyncEngine* g_engine = nullptr;

extern "C" void askToStop(int)
{
    if (g_engine)
        g_engine->StopRequested = true; // a lock-free atomic: safe in a handler
}
} // namespace

int main(int argc, char** argv)
{
    const char* operation = argc == 4 ? argv[3] : "mirror";
    if ((argc != 3 && argc != 4) ||
        (std::strcmp(operation, "mirror") != 0 && std::strcmp(operation, "copy") != 0 &&
         std::strcmp(operation, "overwrite") != 0)) {
        std::fprintf(stderr, "usage: mirror_child SOURCE TARGET [mirror|copy|overwrite]\n");
        return 2;
    }
    vantor::transfer::SyncEngine engine;
    g_engine = &engine;
    std::signal(SIGINT, askToStop);
    std::signal(SIGTERM, askToStop);
    if (std::strcmp(operation, "mirror") == 0) {
        engine.SrcRoot = argv[1];
        engine.DstRoot = argv[2];
        engine.FolderSync();
    } else {
        engine.CopyTree(argv[1], argv[2], std::strcmp(operation, "overwrite") == 0);
    }
    // A signal from now on finds no engine to stop (it would write into `engine` after main has returned).
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGTERM, SIG_IGN);
    g_engine = nullptr;
    std::printf("%lld %lld %lld %lld\n", static_cast<long long>(engine.ProcessedFiles.load()),
                static_cast<long long>(engine.UpdatedFiles.load()), static_cast<long long>(engine.DeletedItems.load()),
                static_cast<long long>(engine.FailedItems.load()));
    for (const auto& failure : engine.failures())
        std::fprintf(stderr, "%s %s: %s\n", failure.action.c_str(), failure.path.string().c_str(), failure.reason.c_str());
    return 0;
}
