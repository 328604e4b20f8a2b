// Demand flags and updateMonitoring of the three load-monitor services.
#include "monitors/CPUMonitoringService.h"
#include "monitors/DiskMonitoringService.h"
#include "monitors/MemoryMonitoringService.h"

#include "monitors/FakeLoadReaders.h"
#include "core/PeriodicLoop.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using TestSupport::spin;
using TestSupport::waitUntil;

namespace {
// The fakes come in as a base class, so they exist before the services that use them. The
// intervals are short so that the real loops come round several times within one wait.
struct Services : ::testing::Test, FakeLoadReaders {
    CPUMonitoringService cpu{new CPUMonitor(ticks, procs, CPUMonitor::Options{50ms, 120ms, {}})};
    MemoryMonitoringService mem{new MemoryMonitor(memory, ps, MemoryMonitor::Options{50ms, 50ms})};
    DiskMonitoringService disk{new DiskMonitor(capacity, storage, DiskMonitor::Options{50ms, {}})};

    void SetUp() override {
        ticks->set(0, 0, 0, 0);
        memory->next = MemoryStats{1 << 20, 0, 0, 4 << 20};
        ps->setOutput(std::vector<ResidentSize>{{"a", 100 * 1024}});
        capacity->next = VolumeCapacity{1000, 500};
    }
};
}  // namespace

TEST_F(Services, NothingSamplesWhileNoFlagIsSet) {
    cpu.updateMonitoring();
    mem.updateMonitoring();
    disk.updateMonitoring();
    // Three intervals of 50 ms: a loop started by mistake would have taken readings by now.
    spin(150ms);
    EXPECT_EQ(ticks->reads, 0);
    EXPECT_EQ(memory->reads, 0);
    EXPECT_EQ(ps->runs.load(), 0);
    EXPECT_EQ(disk.monitor()->figures().capacity.totalGB, 0);
    EXPECT_FALSE(cpu.monitor()->monitoringTask());
    EXPECT_FALSE(mem.monitor()->monitoringTask());
    EXPECT_FALSE(mem.monitor()->perProcessTask());
    EXPECT_FALSE(disk.monitor()->monitoringTask());
}

TEST_F(Services, FlagsAnnounceOnlyChanges) {
    SignalCounter page(&cpu, &DemandFlags::pageActiveChanged);
    // The flag is already false, so setting it announces nothing. Of the three page calls only the
    // step from false to true counts.
    cpu.setPageActive(false);
    cpu.setPageActive(true);
    cpu.setPageActive(true);
    cpu.setServerActive(false);
    EXPECT_EQ(page.count(), 1);
    // Flags alone start nothing.
    EXPECT_FALSE(cpu.monitor()->monitoringTask());
}

TEST_F(Services, OneLoopWhileAnyFlagIsSet) {
    SignalCounter task(cpu.monitor(), &CPUMonitor::monitoringTaskChanged);
    cpu.setMenuBarActive(true);
    cpu.updateMonitoring();
    // The pointer is kept to compare identity: a loop that was stopped and started again would not
    // be told apart by a null check, though the task counter would show it.
    PeriodicLoop* loop = cpu.monitor()->monitoringTask();
    ASSERT_TRUE(loop);
    ASSERT_TRUE(waitUntil([&] { return ticks->reads >= 1; }));

    cpu.setPageActive(true);
    cpu.updateMonitoring();
    cpu.updateMonitoring();
    EXPECT_EQ(cpu.monitor()->monitoringTask(), loop);
    // The menu bar's flag is still set, so dropping the page's flag must leave the same loop in
    // place.
    cpu.setPageActive(false);
    cpu.updateMonitoring();
    EXPECT_EQ(cpu.monitor()->monitoringTask(), loop);
    EXPECT_EQ(task.count(), 1);

    cpu.setMenuBarActive(false);
    cpu.updateMonitoring();
    EXPECT_FALSE(cpu.monitor()->monitoringTask());
    // One announcement for the start and one for the stop. The further update below finds nothing
    // to stop and stays silent.
    EXPECT_EQ(task.count(), 2);
    cpu.updateMonitoring();
    EXPECT_EQ(task.count(), 2);
    const int reads = ticks->reads;
    spin(150ms);
    EXPECT_EQ(ticks->reads, reads);  // a cancelled loop takes no further sample
}

TEST_F(Services, TheFirstSampleComesAtOnceNotAfterAnInterval) {
    // With an interval of 10 s and a wait of at most 3 s, only a sample taken at the start of the
    // loop can arrive in time.
    CPUMonitoringService slow{new CPUMonitor(ticks, procs, CPUMonitor::Options{10s, 10s, {}})};
    slow.setPageActive(true);
    slow.updateMonitoring();
    EXPECT_EQ(ticks->reads, 0);  // queued, not taken inside updateMonitoring
    ASSERT_TRUE(waitUntil([&] { return ticks->reads == 1; }, 3s));
}

TEST_F(Services, StoppingKeepsFiguresAndARestartMeasuresThePause) {
    cpu.setServerActive(true);
    cpu.updateMonitoring();
    // At least one reading must be in before the stop, because it becomes the baseline that the
    // restart is measured against.
    ASSERT_TRUE(waitUntil([&] { return ticks->reads >= 1; }));
    cpu.setServerActive(false);
    cpu.updateMonitoring();
    ticks->advance(30, 0, 70, 0);  // the ticks of the pause

    cpu.setServerActive(true);
    cpu.updateMonitoring();
    ASSERT_TRUE(waitUntil([&] { return !cpu.monitor()->history().isEmpty(); }));
    // 30 busy ticks of 100 were added during the pause. The figure is 30 only because the baseline
    // from before the stop is kept; a fresh one would take in those ticks unseen.
    EXPECT_DOUBLE_EQ(cpu.monitor()->history().first().usage, 30);
    cpu.setServerActive(false);
    cpu.updateMonitoring();
    EXPECT_DOUBLE_EQ(cpu.monitor()->load().currentUsage, 30);
}

TEST_F(Services, DiskLoopSamplesCapacityAndRates) {
    storage->set(0, 0);
    disk.setPageActive(true);
    disk.updateMonitoring();
    ASSERT_TRUE(waitUntil([&] { return disk.monitor()->figures().capacity.totalGB > 0; }));
    // A capacity figure shows that a first sample has been taken with the counters at 0. Moved any
    // earlier, the 1 MiB could itself become the baseline, and no read rate would follow.
    storage->set(1 << 20, 0);
    ASSERT_TRUE(waitUntil([&] { return !disk.monitor()->history().isEmpty(); }));
    EXPECT_GT(disk.monitor()->history().first().readBytesPerSec, 0);
    disk.setPageActive(false);
    disk.updateMonitoring();
    EXPECT_FALSE(disk.monitor()->monitoringTask());
}

TEST_F(Services, MemoryRunsPsWhicheverFlagIsSet) {
    mem.setServerActive(true);
    mem.updateMonitoring();
    ASSERT_TRUE(mem.monitor()->monitoringTask());
    ASSERT_TRUE(mem.monitor()->perProcessTask());
    // Waiting for a second run shows that the loop repeats, and gives the rows of the first run
    // time to reach the monitor before they are checked.
    ASSERT_TRUE(waitUntil([&] { return ps->runs.load() >= 2; }));
    EXPECT_EQ(mem.monitor()->perProcess().size(), 1);
    EXPECT_FALSE(mem.monitor()->history().isEmpty());

    mem.setServerActive(false);
    mem.updateMonitoring();
    EXPECT_FALSE(mem.monitor()->monitoringTask());
    EXPECT_FALSE(mem.monitor()->perProcessTask());
    EXPECT_EQ(mem.monitor()->perProcess().size(), 1);  // the last rows stay
}

TEST_F(Services, HidingTheRamPageKeepsTheMenuBarsLoops) {
    mem.setMenuBarActive(true);
    mem.updateMonitoring();
    PeriodicLoop* sampling = mem.monitor()->monitoringTask();
    PeriodicLoop* psLoop = mem.monitor()->perProcessTask();
    // Attached once both loops run, so a single stop or restart of the process loop during the
    // toggling would make the count differ from 0.
    SignalCounter psTask(mem.monitor(), &MemoryMonitor::perProcessTaskChanged);
    for (bool shown : {true, false, true, false}) {
        mem.setPageActive(shown);
        mem.updateMonitoring();
        EXPECT_EQ(mem.monitor()->monitoringTask(), sampling);
        EXPECT_EQ(mem.monitor()->perProcessTask(), psLoop);
    }
    EXPECT_EQ(psTask.count(), 0);
}

TEST_F(Services, CPUProcessListFollowsOnlyItsOwnStartAndStop) {
    procs->set(5, 100, 100, QStringLiteral("x"));
    cpu.setMenuBarActive(true);
    cpu.updateMonitoring();
    // Unlike the memory service, whose flags start both of its loops, the CPU service leaves the
    // process list to whoever shows it.
    EXPECT_FALSE(cpu.monitor()->processTask());  // no flag starts the process list

    cpu.monitor()->startProcessMonitoring();
    ASSERT_TRUE(waitUntil([&] { return !cpu.monitor()->processes().isEmpty(); }));
    cpu.monitor()->stopProcessMonitoring();
    // Stopping clears the CPU rows, whereas the memory monitor keeps its last ones.
    EXPECT_TRUE(cpu.monitor()->processes().isEmpty());
    EXPECT_TRUE(cpu.monitor()->monitoringTask());  // the menu bar's load loop goes on
    // The count is taken after the stop, so only a load loop that is still running can raise it.
    const int reads = ticks->reads;
    ASSERT_TRUE(waitUntil([&] { return ticks->reads > reads; }));
}
