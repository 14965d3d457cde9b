#include "engine/convolution_engine.h"

// Stand-ins used until the convolver itself is linked in: silent and always at rest.
namespace VbDsp {

__attribute__((weak)) void convolverTick(ConvolutionEngine&, double, double, double& outL, double& outR) {
    outL = 0.0;
    outR = 0.0;
}
__attribute__((weak)) void convolverReset(ConvolutionEngine&) {}
__attribute__((weak)) bool convolverSounding(const ConvolutionEngine&) { return false; }

}
