#include "audio/AudioVolumeService.h"

AudioVolumeService::AudioVolumeService(bool mixerAvailable, QObject* parent)
    : QObject(parent), isMixerAvailable_(mixerAvailable), mixer_(std::make_unique<AudioMixerEngine>()) {}
