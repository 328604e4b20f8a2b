#pragma once
// The main() of a benchmark: under a QCoreApplication, or a QApplication for one that builds
// widgets (on an offscreen display unless one is chosen).
#include <QApplication>
#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <type_traits>

template <class App = QCoreApplication>
int runBenchmarks(int argc, char** argv) {
    if constexpr (std::is_base_of_v<QApplication, App>) {
        if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    App app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
