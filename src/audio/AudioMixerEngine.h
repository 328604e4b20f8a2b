#pragma once
// Per-application gains mixed on the default output. Idle until started: creates nothing.
#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include <QString>

class AudioMixerEngine {
public:
    static constexpr int slotCount = 64;
    static constexpr int bufferSamples = 16384;

    AudioMixerEngine();

    std::uint32_t aggregateDeviceID() const { return aggregateDeviceID_; }
    const QString& outputDeviceUID() const { return outputDeviceUID_; }
    float slotGain(int slot) const { return gains_[slot].load(std::memory_order_relaxed); }
    std::size_t bufferSize() const { return accumulate_[0].size(); }

private:
    std::uint32_t aggregateDeviceID_ = 0;
    QString outputDeviceUID_;
    std::array<std::atomic<float>, slotCount> gains_;
    std::array<std::vector<float>, 2> accumulate_;
};
