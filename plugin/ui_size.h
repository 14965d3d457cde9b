#pragma once
#include <cstdint>
#include <string>

namespace PellionVB {

class PellionVBController;
class VbEditorView;

// Stored as these numbers in the controller state.
enum UiSizeMode : int32_t {
    kUiSizeAuto = 0,   // follows the display's scale
    kUiSizeFixed = 1,  // keeps the user's
};

// The editor's size; sizes are logical.
struct UiSizeState {
    int32_t mode = kUiSizeAuto;  // a UiSizeMode
    double scale = 1.0;  // fixed mode: the chosen scale; automatic mode: the scale last applied
    int32_t width = 1240;
    int32_t height = 660;
};

// Not finite or not > 0 gives 1.0; otherwise rounded to hundredths and clamped to 0.75..4.0.
double normalizeAutoScale(double scale);
// As normalizeAutoScale, clamped to 0.75..2.0.
double normalizeFixedScale(double scale);
// Auto or fixed (anything else is auto), the scale normalised for its mode, 960..3840 x 560..2400.
UiSizeState normalizeUiSizeState(const UiSizeState& state);

// The process-wide editor-size registry: one entry per initialised controller with its size state
// and its attached editor view (not owned). Each call locks only for its own table access; no file
// is touched under the lock.
void registerControllerUiSize(PellionVBController* controller);  // from ui-size.txt; an existing entry stays
UiSizeState getUiSizeState(PellionVBController* controller);     // ui-size.txt when there is no entry
void storeUiSizeState(PellionVBController* controller, const UiSizeState& state);
void forgetControllerUiSize(PellionVBController* controller);
void registerEditorView(PellionVBController* controller, VbEditorView* view);
// Leaves another view's registration alone.
void unregisterEditorView(PellionVBController* controller, VbEditorView* view);
VbEditorView* findOpenEditorView(PellionVBController* controller);

// ui-size.txt: one line "auto|fixed <scale %> <width> <height>" in the user data folder.
UiSizeState loadUiSizeFile();
void saveUiSizeFile(const UiSizeState& state);
// Writes the state only when the line is well formed.
bool parseUiSizeText(const std::string& line, UiSizeState& state);
std::string formatUiSizeText(const UiSizeState& state);
// Empty when there is no user data folder.
std::string uiSizeFilePath();

}
