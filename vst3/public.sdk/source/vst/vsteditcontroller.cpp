/*
 * Answers the host's parameter calls by finding the Parameter by index or tag and letting it do
 * the conversion. Edits travel the other way, from the plug-in through the component handler that
 * setComponentHandler stored. EditorView reports its attach, remove and destroy events to the
 * controller it references, and EditControllerEx1 serves a list of Unit objects. terminate runs
 * from the most derived class downwards and empties these lists, so parameters and units have to
 * be added again after it.
 */
#include "public.sdk/source/vst/vsteditcontroller.h"

#include <cstring>

#include "base/source/updatehandler.h"

namespace Steinberg {
namespace Vst {

tresult PLUGIN_API EditController::initialize(FUnknown* context) { return ComponentBase::initialize(context); }

// Drops the parameters and both handler interfaces before the base class releases the context and
// disconnects the peer. A Parameter pointer obtained earlier stays valid only if its holder keeps
// a reference of its own.
tresult PLUGIN_API EditController::terminate() {
    parameters.removeAll();
    componentHandler = nullptr;
    componentHandler2 = nullptr;
    return ComponentBase::terminate();
}

tresult PLUGIN_API EditController::setComponentState(IBStream* /*state*/) { return kNotImplemented; }
tresult PLUGIN_API EditController::setState(IBStream* /*state*/) { return kNotImplemented; }
tresult PLUGIN_API EditController::getState(IBStream* /*state*/) { return kNotImplemented; }

int32 PLUGIN_API EditController::getParameterCount() { return parameters.getParameterCount(); }

tresult PLUGIN_API EditController::getParameterInfo(int32 paramIndex, ParameterInfo& info) {
    if (Parameter* p = parameters.getParameterByIndex(paramIndex)) {
        info = p->getInfo();
        return kResultTrue;
    }
    return kResultFalse;
}

tresult PLUGIN_API EditController::getParamStringByValue(ParamID tag, ParamValue valueNormalized, String128 string) {
    if (Parameter* p = getParameterObject(tag)) {
        p->toString(valueNormalized, string);
        return kResultTrue;
    }
    return kResultFalse;
}

tresult PLUGIN_API EditController::getParamValueByString(ParamID tag, TChar* string, ParamValue& valueNormalized) {
    if (Parameter* p = getParameterObject(tag)) {
        if (p->fromString(string, valueNormalized)) return kResultTrue;
    }
    return kResultFalse;
}

// An unknown tag returns the input unchanged, as if the plain and normalized scales were the same.
ParamValue PLUGIN_API EditController::normalizedParamToPlain(ParamID tag, ParamValue valueNormalized) {
    Parameter* p = getParameterObject(tag);
    return p ? p->toPlain(valueNormalized) : valueNormalized;
}

ParamValue PLUGIN_API EditController::plainParamToNormalized(ParamID tag, ParamValue plainValue) {
    Parameter* p = getParameterObject(tag);
    return p ? p->toNormalized(plainValue) : plainValue;
}

ParamValue PLUGIN_API EditController::getParamNormalized(ParamID tag) {
    Parameter* p = getParameterObject(tag);
    return p ? p->getNormalized() : 0.0;
}

tresult PLUGIN_API EditController::setParamNormalized(ParamID tag, ParamValue value) {
    Parameter* p = getParameterObject(tag);
    if (!p) return kResultFalse;
    // The result is ignored: kResultTrue means that the tag exists, even when the clamped value
    // equals the old one. Nothing is sent to the component handler here, so a value set by the
    // host is not reported back as an edit.
    p->setNormalized(value);
    return kResultTrue;
}

tresult PLUGIN_API EditController::setComponentHandler(IComponentHandler* handler) {
    if (componentHandler.get() == handler) return kResultTrue;
    componentHandler = handler;
    // Cleared first because the new handler may lack IComponentHandler2; group edits would
    // otherwise still go to the old handler.
    componentHandler2 = nullptr;
    if (handler) {
        IComponentHandler2* h2 = nullptr;
        // queryInterface returns a reference that is already counted, and owned takes that one
        // over instead of adding another.
        if (handler->queryInterface(IComponentHandler2::iid, reinterpret_cast<void**>(&h2)) == kResultOk && h2)
            componentHandler2 = owned(h2);
    }
    return kResultTrue;
}

tresult PLUGIN_API EditController::setKnobMode(KnobMode mode) {
    hostKnobMode = mode;
    return kResultTrue;
}

tresult EditController::beginEdit(ParamID tag) {
    return componentHandler ? componentHandler->beginEdit(tag) : kResultFalse;
}

// Only tells the host. The local Parameter keeps its value, so the caller also needs
// setParamNormalized to keep both in step.
tresult EditController::performEdit(ParamID tag, ParamValue valueNormalized) {
    return componentHandler ? componentHandler->performEdit(tag, valueNormalized) : kResultFalse;
}

tresult EditController::endEdit(ParamID tag) { return componentHandler ? componentHandler->endEdit(tag) : kResultFalse; }

tresult EditController::startGroupEdit() {
    return componentHandler2 ? componentHandler2->startGroupEdit() : kNotImplemented;
}

tresult EditController::finishGroupEdit() {
    return componentHandler2 ? componentHandler2->finishGroupEdit() : kNotImplemented;
}

tresult EditController::setDirty(TBool state) {
    return componentHandler2 ? componentHandler2->setDirty(state) : kResultFalse;
}

tresult EditController::requestOpenEditor(FIDString name) {
    return componentHandler2 ? componentHandler2->requestOpenEditor(name) : kResultFalse;
}

EditorView::EditorView(EditController* ctrl, ViewRect* size) : CPluginView(size), controller(ctrl) {}

// The parts of a derived view are already destroyed at this point, so editorDestroyed can use the
// pointer to forget the view but must not count on overridden behaviour.
EditorView::~EditorView() {
    if (controller) {
        controller->editorDestroyed(this);
        controller = nullptr;
    }
}

void EditorView::attachedToParent() {
    if (controller) controller->editorAttached(this);
}

void EditorView::removedFromParent() {
    if (controller) controller->editorRemoved(this);
}

Unit::Unit(const String128 name, UnitID unitId, UnitID parentUnitId, ProgramListID programListId) {
    std::memset(&info, 0, sizeof(info));
    setName(name);
    info.id = unitId;
    info.parentUnitId = parentUnitId;
    info.programListId = programListId;
}

// Copies at most 127 characters into a zeroed 128-character field, which guarantees the
// terminator; null leaves the name empty.
void Unit::setName(const String128 newName) {
    std::memset(info.name, 0, sizeof(info.name));
    if (!newName) return;
    for (int i = 0; i < 127 && newName[i]; ++i) info.name[i] = newName[i];
}

EditControllerEx1::EditControllerEx1() { UpdateHandler::instance(); }

bool EditControllerEx1::addUnit(Unit* unit) {
    if (!unit) return false;
    units.push_back(IPtr<Unit>(unit, false));
    return true;
}

tresult PLUGIN_API EditControllerEx1::getUnitInfo(int32 unitIndex, UnitInfo& info) {
    if (unitIndex < 0 || unitIndex >= static_cast<int32>(units.size())) return kResultFalse;
    info = units[size_t(unitIndex)]->getInfo();
    return kResultTrue;
}

tresult PLUGIN_API EditControllerEx1::terminate() {
    units.clear();
    return EditController::terminate();
}

}  // namespace Vst
}  // namespace Steinberg
