/*
 * Changes the playing convolver without a hard cut. While one waits, tick fades out the output of
 * the current one, promoteNext swaps the pointers, and tick then fades in the input of the new
 * one, which starts from cleared state. The replaced convolver goes back to the caller through
 * install or takeRetired.
 */
#include "engine/convolver_handover.h"

namespace VbDsp {

ConvolutionEngine* ConvolverHandover::install(ConvolutionEngine* convolver) {
    ConvolutionEngine* old = currentConvolver;
    currentConvolver = convolver;
    if (convolver) convolver->reset();
    resetFades();
    return old;
}

void ConvolverHandover::setNext(ConvolutionEngine* convolver, bool playing) {
    nextConvolver = convolver;
    if (!playing) promoteNext();
}

void ConvolverHandover::promoteNext() {
    // Retiring a second convolver would lose the pointer to the first, so the switch is put off.
    // tick then retries on each sample, its output held at 0, until takeRetired empties the slot.
    if (!nextConvolver || (currentConvolver && retiredConvolver)) return;
    if (currentConvolver) retiredConvolver = currentConvolver;
    currentConvolver = nextConvolver;
    nextConvolver = nullptr;
    currentConvolver->reset();
    convolverFadeIn = 0.0;
    convolverFadeOut = 1.0;
}

ConvolutionEngine* ConvolverHandover::takeNext() {
    ConvolutionEngine* c = nextConvolver;
    nextConvolver = nullptr;
    return c;
}

ConvolutionEngine* ConvolverHandover::takeRetired() {
    ConvolutionEngine* c = retiredConvolver;
    retiredConvolver = nullptr;
    return c;
}

void ConvolverHandover::tick(double inL, double inR, double& outL, double& outR) {
    if (nextConvolver) {
        convolverFadeOut -= convolverFadeStep;
        if (convolverFadeOut <= 0.0) {
            convolverFadeOut = 0.0;
            promoteNext();
        }
    }
    outL = outR = 0.0;
    if (!currentConvolver) return;
    if (convolverFadeIn < 1.0) convolverFadeIn = std::min(convolverFadeIn + convolverFadeStep, 1.0);
    const double g = convolverFadeIn * convolverFadeIn * (3.0 - 2.0 * convolverFadeIn);
    double cL, cR;
    currentConvolver->tick(g * inL, g * inR, cL, cR);
    outL = cL * convolverFadeOut;
    outR = cR * convolverFadeOut;
}

}
