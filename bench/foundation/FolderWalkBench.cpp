// The longest single step of a folder drop's walk (the plug-in's 512 entries a step) through a
// folder of many files with subfolders among them: each step holds the host's UI thread. The
// folder is made once under /tmp (KELPA_BENCH_WALK_FILES files, 200,000 unless set, and 20
// subfolders) and removed at the end; the walk reads it from the page cache after the first pass.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/FileIO.h"

namespace
{
constexpr size_t kEntriesPerStep = 512;

struct Tree
{
    std::string root;
    Tree()
    {
        const char* env = std::getenv("KELPA_BENCH_WALK_FILES");
        const long files = env ? std::atol(env) : 200000;
        root = (std::filesystem::temp_directory_path() / "kelpa_folder_walk_bench").string();
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root + "/drop");
        for (long i = 0; i < files; ++i)
            std::ofstream(root + "/drop/f" + std::to_string(i) + ".txt");
        for (int i = 0; i < 20; ++i)
        {
            std::filesystem::create_directories(root + "/drop/sub" + std::to_string(i));
            std::ofstream(root + "/drop/sub" + std::to_string(i) + "/hit.wav");
        }
    }
    ~Tree() { std::filesystem::remove_all(root); }
};

const Tree& tree()
{
    static Tree t;
    return t;
}

void BM_FolderWalkLongestStep(benchmark::State& state)
{
    const std::string root = tree().root + "/drop/";
    double longest = 0.0;
    size_t steps = 0;
    for (auto _ : state)
    {
        FolderWalk walk(root, ListOptions());
        std::vector<std::string> files;
        for (bool done = false; !done; ++steps)
        {
            size_t budget = kEntriesPerStep;
            const auto t0 = std::chrono::steady_clock::now();
            done = walk.step(budget, files);
            longest = std::max(longest, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        }
        benchmark::DoNotOptimize(files.data());
    }
    state.counters["longest_step_ms"] = longest * 1e3;
    state.counters["steps"] = benchmark::Counter(static_cast<double>(steps) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_FolderWalkLongestStep)->Unit(benchmark::kMillisecond)->Iterations(3);
} // namespace
