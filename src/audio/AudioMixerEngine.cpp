#include "audio/AudioMixerEngine.h"

AudioMixerEngine::AudioMixerEngine() {
    for (auto& g : gains_) g.store(1.0f, std::memory_order_relaxed);
    for (auto& b : accumulate_) b.assign(bufferSamples, 0.0f);
}
