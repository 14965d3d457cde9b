#pragma once

namespace VbDsp {

// A prepared impulse-response convolver. Built and freed on the message thread; the engine only
// moves pointers to it and drives it through the three calls below on the audio thread.
struct ConvolutionEngine;

// One stereo sample through the convolver.
void convolverTick(ConvolutionEngine& convolver, double inL, double inR, double& outL, double& outR);
// Clears the signal state (history, partitions, silent count).
void convolverReset(ConvolutionEngine& convolver);
// True while the tail of the last non-zero input may still sound (silent count < length + 32832).
bool convolverSounding(const ConvolutionEngine& convolver);

}
