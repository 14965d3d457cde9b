#pragma once
#include <algorithm>

#include "engine/convolution_engine.h"

namespace VbDsp {

// The convolver the slots play, one waiting to replace it and one retired for the message thread to free, with
// the fades between them. Never frees a convolver.
struct ConvolverHandover {
    ConvolutionEngine* currentConvolver = nullptr;
    ConvolutionEngine* nextConvolver = nullptr;
    ConvolutionEngine* retiredConvolver = nullptr;
    double convolverFadeOut = 1.0;
    double convolverFadeIn = 1.0;
    double convolverFadeStep = 0.002;

    // 10 ms fades.
    void prepare(double fs) { convolverFadeStep = 1.0 / std::max(0.01 * fs, 1.0); }
    void resetFades() { convolverFadeOut = convolverFadeIn = 1.0; }
    void clearCurrent() {
        if (currentConvolver) currentConvolver->reset();
    }
    // Plays `convolver` at once; returns the one it replaces.
    ConvolutionEngine* install(ConvolutionEngine* convolver);
    bool canAcceptNext() const { return nextConvolver == nullptr && retiredConvolver == nullptr; }
    // Waits for `convolver` to take over: at once unless a slot plays convolution.
    void setNext(ConvolutionEngine* convolver, bool playing);
    void promoteNext();
    ConvolutionEngine* takeNext();
    ConvolutionEngine* takeRetired();
    // Whether a convolution slot still sounds, for the sleep check.
    bool sounding() const { return (currentConvolver && currentConvolver->isSounding()) || nextConvolver; }
    // One sample through the playing convolver, with the fade-out of a waiting hand-over and the fade-in after it.
    void tick(double inL, double inR, double& outL, double& outR);
};

}
