/*
 * Defines the controller half of a plug-in, which deals with parameters, units and editor views.
 * EditController answers the host from its ParameterContainer and reports user edits through the
 * component handler, while EditorView calls back into it as a view comes and goes.
 * EditControllerEx1 adds a flat list of Unit objects whose parent ids form the tree. A subclass
 * that overrides terminate must still call the base version, which empties the lists. Several
 * defaults simply decline, and a subclass overrides those it supports.
 */
#pragma once

#include <vector>

#include "public.sdk/source/common/pluginview.h"
#include "public.sdk/source/vst/vstcomponentbase.h"
#include "public.sdk/source/vst/vstparameters.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstunits.h"

namespace Steinberg {
namespace Vst {

class EditorView;

// Base of an edit controller: the parameter container and the host's component handler.
class EditController : public ComponentBase, public IEditController, public IEditController2 {
public:
    EditController() = default;

    // The three state calls return kNotImplemented in this class; a subclass with state to save or
    // restore overrides them.
    tresult PLUGIN_API setComponentState(IBStream* state) override;
    tresult PLUGIN_API setState(IBStream* state) override;
    tresult PLUGIN_API getState(IBStream* state) override;
    int32 PLUGIN_API getParameterCount() override;
    tresult PLUGIN_API getParameterInfo(int32 paramIndex, ParameterInfo& info) override;
    tresult PLUGIN_API getParamStringByValue(ParamID tag, ParamValue valueNormalized, String128 string) override;
    tresult PLUGIN_API getParamValueByString(ParamID tag, TChar* string, ParamValue& valueNormalized) override;
    ParamValue PLUGIN_API normalizedParamToPlain(ParamID tag, ParamValue valueNormalized) override;
    ParamValue PLUGIN_API plainParamToNormalized(ParamID tag, ParamValue plainValue) override;
    ParamValue PLUGIN_API getParamNormalized(ParamID tag) override;
    tresult PLUGIN_API setParamNormalized(ParamID tag, ParamValue value) override;
    tresult PLUGIN_API setComponentHandler(IComponentHandler* handler) override;
    // Null tells the host that there is no editor; a subclass with one returns a new view here.
    IPlugView* PLUGIN_API createView(FIDString /*name*/) override { return nullptr; }

    tresult PLUGIN_API setKnobMode(KnobMode mode) override;
    tresult PLUGIN_API openHelp(TBool /*onlyCheck*/) override { return kResultFalse; }
    tresult PLUGIN_API openAboutBox(TBool /*onlyCheck*/) override { return kResultFalse; }

    tresult PLUGIN_API initialize(FUnknown* context) override;
    tresult PLUGIN_API terminate() override;

    // Hooks the EditorView calls on its controller.
    virtual void editorDestroyed(EditorView* /*editor*/) {}
    virtual void editorAttached(EditorView* /*editor*/) {}
    virtual void editorRemoved(EditorView* /*editor*/) {}

    // Static because the mode is shared by all controllers: the last setKnobMode call on any
    // instance decides it.
    static KnobMode getHostKnobMode() { return hostKnobMode; }

    // Gesture calls forwarded to the component handler; kResultFalse without one.
    virtual tresult beginEdit(ParamID tag);
    // A gesture is beginEdit, then the performEdit calls, then endEdit, with the same tag
    // throughout.
    virtual tresult performEdit(ParamID tag, ParamValue valueNormalized);
    virtual tresult endEdit(ParamID tag);
    // Group edits need the optional IComponentHandler2 and return kNotImplemented when the host's
    // handler does not offer it.
    virtual tresult startGroupEdit();
    virtual tresult finishGroupEdit();
    virtual tresult setDirty(TBool state);
    virtual tresult requestOpenEditor(FIDString name = ViewType::kEditor);

    // Every lookup by tag in this class passes through here, so an override can supply parameters
    // from elsewhere. The count and the lookup by index read the container directly and do not see
    // such parameters.
    virtual Parameter* getParameterObject(ParamID tag) { return parameters.getParameter(tag); }
    IComponentHandler* getComponentHandler() const { return componentHandler; }

    OBJ_METHODS(EditController, ComponentBase)
    DEFINE_INTERFACES
    DEF_INTERFACE(IEditController)
    DEF_INTERFACE(IEditController2)
    END_DEFINE_INTERFACES(ComponentBase)
    REFCOUNT_METHODS(ComponentBase)

protected:
    IPtr<IComponentHandler> componentHandler;
    // Queried from componentHandler and replaced together with it; null when the handler lacks the
    // interface.
    IPtr<IComponentHandler2> componentHandler2;
    ParameterContainer parameters;

    static inline KnobMode hostKnobMode = kCircularMode;
};

// A view that tells its controller when it is attached, removed and destroyed.
class EditorView : public CPluginView {
public:
    explicit EditorView(EditController* controller, ViewRect* size = nullptr);
    ~EditorView() override;

    EditController* getController() const { return controller; }

    void attachedToParent() override;
    void removedFromParent() override;

    OBJ_METHODS(EditorView, CPluginView)

protected:
    // A counted reference, so the controller stays alive as long as the view does. A controller
    // that held a counted reference to the view in turn would form a cycle.
    IPtr<EditController> controller;
};

// A unit of the controller's unit tree.
class Unit : public FObject {
public:
    // With the defaults the unit hangs directly below the root and has no program list. The root
    // unit itself takes kNoParentUnitId as its parent.
    Unit(const String128 name, UnitID unitId, UnitID parentUnitId = kRootUnitId,
         ProgramListID programListId = kNoProgramListId);
    explicit Unit(const UnitInfo& unit) : info(unit) {}

    virtual const UnitInfo& getInfo() const { return info; }
    UnitID getID() const { return info.id; }
    // The controller finds units by position, so changing an id does not disturb its list, but
    // child units that name the old id as parent are not updated.
    void setID(UnitID newID) { info.id = newID; }
    const TChar* getName() const { return info.name; }
    void setName(const String128 newName);
    ProgramListID getProgramListID() const { return info.programListId; }
    void setProgramListID(ProgramListID newID) { info.programListId = newID; }

    OBJ_METHODS(Unit, FObject)

protected:
    UnitInfo info;
};

// An edit controller with units (IUnitInfo); it declares no program lists.
class EditControllerEx1 : public EditController, public IUnitInfo {
public:
    EditControllerEx1();

    // Takes over the caller's reference.
    bool addUnit(Unit* unit);

    int32 PLUGIN_API getUnitCount() override { return static_cast<int32>(units.size()); }
    tresult PLUGIN_API getUnitInfo(int32 unitIndex, UnitInfo& info) override;
    // A count of zero leaves no valid list index, which is why the program calls below decline.
    int32 PLUGIN_API getProgramListCount() override { return 0; }
    tresult PLUGIN_API getProgramListInfo(int32 /*listIndex*/, ProgramListInfo& /*info*/) override {
        return kResultFalse;
    }
    tresult PLUGIN_API getProgramName(ProgramListID /*listId*/, int32 /*programIndex*/, String128 /*name*/) override {
        return kResultFalse;
    }
    tresult PLUGIN_API getProgramInfo(ProgramListID /*listId*/, int32 /*programIndex*/, CString /*attributeId*/,
                                      String128 /*attributeValue*/) override {
        return kResultFalse;
    }
    tresult PLUGIN_API hasProgramPitchNames(ProgramListID /*listId*/, int32 /*programIndex*/) override {
        return kResultFalse;
    }
    tresult PLUGIN_API getProgramPitchName(ProgramListID /*listId*/, int32 /*programIndex*/, int16 /*midiPitch*/,
                                           String128 /*name*/) override {
        return kResultFalse;
    }
    UnitID PLUGIN_API getSelectedUnit() override { return selectedUnit; }
    tresult PLUGIN_API selectUnit(UnitID unitId) override {
        selectedUnit = unitId;
        return kResultTrue;
    }
    tresult PLUGIN_API getUnitByBus(MediaType /*type*/, BusDirection /*dir*/, int32 /*busIndex*/,
                                    int32 /*channel*/, UnitID& /*unitId*/) override {
        return kResultFalse;
    }
    tresult PLUGIN_API setUnitProgramData(int32 /*listOrUnitId*/, int32 /*programIndex*/,
                                          IBStream* /*data*/) override {
        return kResultFalse;
    }

    tresult PLUGIN_API terminate() override;

    OBJ_METHODS(EditControllerEx1, EditController)
    DEFINE_INTERFACES
    DEF_INTERFACE(IUnitInfo)
    END_DEFINE_INTERFACES(EditController)
    REFCOUNT_METHODS(EditController)

protected:
    // Kept in addUnit order, which is the index that getUnitInfo uses.
    std::vector<IPtr<Unit>> units;
    UnitID selectedUnit = kRootUnitId;
};

}  // namespace Vst
}  // namespace Steinberg
