/*
 * Answers from public fields that a test can preset, and turns requests to activate or terminate
 * into counts, so a call to terminate() returns and the test goes on.
 */
#pragma once
// An application platform that records what the core asks of it.
#include "platform/ApplicationPlatform.h"

class FakeApplicationPlatform : public ApplicationPlatform {
public:
    ActivationPolicy activationPolicy() const override { return policy; }
    void setActivationPolicy(ActivationPolicy p) override {
        policy = p;
        // Setting the policy already in force still counts as a change.
        ++policyChanges;
    }
    void activateIgnoringOtherApps() override { ++activations; }
    QVector<WindowState> windows() const override { return windowList; }
    void terminate() override { ++terminations; }

    ActivationPolicy policy = ActivationPolicy::regular;
    int policyChanges = 0;
    int activations = 0;
    int terminations = 0;
    QVector<WindowState> windowList;
};
