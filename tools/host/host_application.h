#pragma once

#include <map>
#include <string>
#include <variant>
#include <vector>

#include "pluginterfaces/base/funknownimpl.h"
#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstpluginterfacesupport.h"

namespace pvbhost {

using namespace Steinberg;

class RunLoop;

// Attributes of a host message: int, float, UTF-16 string and binary values by key.
class HostAttributeList : public U::Implements<U::Directly<Vst::IAttributeList>> {
public:
    tresult PLUGIN_API setInt(AttrID id, int64 value) override;
    tresult PLUGIN_API getInt(AttrID id, int64& value) override;
    tresult PLUGIN_API setFloat(AttrID id, double value) override;
    tresult PLUGIN_API getFloat(AttrID id, double& value) override;
    tresult PLUGIN_API setString(AttrID id, const Vst::TChar* string) override;
    // Copies at most sizeInBytes bytes, the terminator included; longer strings are cut.
    tresult PLUGIN_API getString(AttrID id, Vst::TChar* string, uint32 sizeInBytes) override;
    tresult PLUGIN_API setBinary(AttrID id, const void* data, uint32 sizeInBytes) override;
    tresult PLUGIN_API getBinary(AttrID id, const void*& data, uint32& sizeInBytes) override;

    size_t size() const { return values.size(); }

private:
    using Value = std::variant<int64, double, std::u16string, std::vector<uint8>>;
    // The value stored under id when it has type T, else null.
    template <class T>
    const T* find(AttrID id) const {
        if (!id) return nullptr;
        auto it = values.find(id);
        return it == values.end() ? nullptr : std::get_if<T>(&it->second);
    }
    std::map<std::string, Value> values;
};

class HostMessage : public U::Implements<U::Directly<Vst::IMessage>> {
public:
    HostMessage();
    FIDString PLUGIN_API getMessageID() override { return messageId.empty() ? nullptr : messageId.c_str(); }
    void PLUGIN_API setMessageID(FIDString id) override { messageId = id ? id : ""; }
    Vst::IAttributeList* PLUGIN_API getAttributes() override { return attributes; }

private:
    std::string messageId;
    IPtr<HostAttributeList> attributes;
};

// The host context given to initialize and to the factory: IHostApplication creating messages and
// attribute lists, IPlugInterfaceSupport, and the host's run loop behind IRunLoop.
class HostApplication : public U::Implements<U::Directly<Vst::IHostApplication, Vst::IPlugInterfaceSupport>> {
public:
    explicit HostApplication(const std::u16string& name = u"PellionVB Host");
    ~HostApplication() override;

    tresult PLUGIN_API getName(Vst::String128 name) override;
    tresult PLUGIN_API createInstance(TUID cid, TUID iid, void** obj) override;
    tresult PLUGIN_API isPlugInterfaceSupported(const TUID iid) override;
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override;

    RunLoop& runLoop() { return *loop; }
    void setSupported(const FUID& iid, bool supported);
    // Counts the messages this host created, for tests of message traffic.
    int messagesCreated() const { return createdMessages; }

private:
    std::u16string hostName;
    IPtr<RunLoop> loop;
    std::vector<FUID> supported;
    int createdMessages = 0;
};

}  // namespace pvbhost
