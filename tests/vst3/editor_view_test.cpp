/*
 * Exercises the SDK's edit controller and editor view by direct calls, without a host or a real
 * window. One test takes a view from construction through attach, resize and release, while a
 * controller subclass logs the callbacks it gets so their order can be compared. The other builds
 * a unit list on a plain controller and reads it back. The objects are reference counted, so the
 * tests release what they create.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "public.sdk/source/vst/vsteditcontroller.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

class HookController : public EditControllerEx1 {
public:
    void editorAttached(EditorView*) override { events.push_back("attached"); }
    void editorRemoved(EditorView*) override { events.push_back("removed"); }
    void editorDestroyed(EditorView*) override { events.push_back("destroyed"); }
    std::vector<std::string> events;
};

TEST(EditorView, TellsItsControllerAboutAttachRemoveAndDestruction) {
    auto* controller = new HookController;
    ViewRect initial(0, 0, 640, 360);
    auto* view = new EditorView(controller, &initial);
    EXPECT_EQ(controller->getRefCount(), 2);  // the view holds its controller

    EXPECT_FALSE(view->isAttached());
    // The address of a local int serves as the parent handle, so the test needs no display.
    int window = 0;
    EXPECT_EQ(view->attached(&window, kPlatformTypeX11EmbedWindowID), kResultOk);
    EXPECT_TRUE(view->isAttached());
    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_FALSE(view->isAttached());
    EXPECT_EQ(controller->events, (std::vector<std::string>{"attached", "removed"}));

    ViewRect size;
    EXPECT_EQ(view->getSize(nullptr), kInvalidArgument);
    ASSERT_EQ(view->getSize(&size), kResultTrue);
    EXPECT_EQ(size.getWidth(), 640);
    ViewRect bigger(0, 0, 800, 500);
    EXPECT_EQ(view->onSize(&bigger), kResultTrue);
    view->getSize(&size);
    EXPECT_EQ(size.getHeight(), 500);
    EXPECT_EQ(view->canResize(), kResultFalse);
    EXPECT_EQ(view->onKeyDown(u'a', 0, 0), kResultFalse);

    void* obj = nullptr;
    ASSERT_EQ(view->queryInterface(IPlugView::iid, &obj), kResultOk);
    // The query added a reference, so this release goes from 2 to 1 and the view stays alive.
    EXPECT_EQ(static_cast<IPlugView*>(obj)->release(), 1u);

    // Dropping the last reference destroys the view, which reports it and then gives up its hold
    // on the controller (2 to 1). The test's own reference keeps the event list readable.
    view->release();
    EXPECT_EQ(controller->events.back(), "destroyed");
    EXPECT_EQ(controller->getRefCount(), 1);
    controller->release();
}

TEST(EditControllerEx1, UnitsAndSelection) {
    auto* c = new EditControllerEx1;
    EXPECT_EQ(c->getUnitCount(), 0);
    c->addUnit(new Unit(u"Root", kRootUnitId, kNoParentUnitId));
    c->addUnit(new Unit(u"Room", 3));
    UnitInfo info{};
    ASSERT_EQ(c->getUnitInfo(1, info), kResultTrue);
    EXPECT_EQ(info.id, 3);
    EXPECT_EQ(info.parentUnitId, kRootUnitId);
    EXPECT_EQ(std::u16string(info.name), u"Room");
    EXPECT_EQ(info.programListId, kNoProgramListId);
    EXPECT_EQ(c->getUnitInfo(2, info), kResultFalse);
    EXPECT_EQ(c->getSelectedUnit(), kRootUnitId);
    EXPECT_EQ(c->selectUnit(3), kResultTrue);
    EXPECT_EQ(c->getSelectedUnit(), 3);
    EXPECT_EQ(c->getProgramListCount(), 0);
    EXPECT_EQ(c->beginEdit(1), kResultFalse);  // no component handler yet
    // Terminating empties the unit list, but the object itself lives until the release below.
    c->terminate();
    EXPECT_EQ(c->getUnitCount(), 0);
    c->release();
}

}  // namespace
