// What one ProcessRunner::run of a trivial program costs the parent, in the parent's own CPU
// time (the child's is not counted) for the run and for writing one byte of each of its pages
// afterwards, with a parent of the given resident size in MiB: a forking runner would pay for
// the parent's page tables and a copy-on-write fault per page written. QProcess (Qt 6.4) spawns
// with CLONE_VFORK and pays neither. The Network page runs its flow helper this way every 2 s.
#include "platform/ProcessRunner.h"
#include "support/BenchMain.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <ctime>
#include <vector>

namespace {

double processCpuSeconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void RunTrivialProgram(benchmark::State& state) {
    // Resident and written to, as a running program's heap is.
    std::vector<char> resident(static_cast<size_t>(state.range(0)) << 20);
    std::memset(resident.data(), 1, resident.size());
    double runCpu = 0;
    double writeCpu = 0;
    for (auto _ : state) {
        const double before = processCpuSeconds();
        const ProcessResult r = ProcessRunner::run(QStringLiteral("/bin/true"), {});
        const double ran = processCpuSeconds();
        // The parent goes on writing its memory, as the program does; after a fork each page
        // written faults once.
        for (size_t i = 0; i < resident.size(); i += 4096) resident[i] += 1;
        benchmark::DoNotOptimize(resident.data());
        runCpu += ran - before;
        writeCpu += processCpuSeconds() - ran;
        if (!r.started || r.exitStatus != 0) state.SkipWithError("/bin/true did not run");
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["run_cpu_us"] = benchmark::Counter(runCpu * 1e6 / n);
    state.counters["writes_after_cpu_us"] = benchmark::Counter(writeCpu * 1e6 / n);
}
BENCHMARK(RunTrivialProgram)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return runBenchmarks(argc, argv); }
