/*
 * Declares a block queue that carries data from an audio processor to its controller. The
 * processor's side opens a queue, locks a block, fills it and frees it with a flag saying whether
 * it is to be sent; the receiver's side is told of opening, arriving blocks and closing. The user
 * context ID given at opening identifies the queue to the receiver, which never sees the queue ID.
 */
#pragma once

#include <cstddef>

#include "ivstaudioprocessor.h"

namespace Steinberg {
namespace Vst {

using DataExchangeQueueID = uint32;
using DataExchangeBlockID = uint32;
using DataExchangeUserContextID = uint32;

// The marker is 0x7FFFFFFF although the type is unsigned, so a test against 0xFFFFFFFF would miss
// it.
static const DataExchangeQueueID InvalidDataExchangeQueueID = kMaxInt32;
static const DataExchangeBlockID InvalidDataExchangeBlockID = kMaxInt32;

#pragma pack(push, 16)
struct DataExchangeBlock {
    void* data;
    uint32 size;
    DataExchangeBlockID blockID;
};
#pragma pack(pop)

// An 8-byte pointer and two 4-byte fields make 16 bytes; a build with 4-byte pointers stops here.
static_assert(sizeof(DataExchangeBlock) == 16 && alignof(DataExchangeBlock) == 8);
static_assert(offsetof(DataExchangeBlock, size) == 8 && offsetof(DataExchangeBlock, blockID) == 12);

class IDataExchangeHandler : public FUnknown {
public:
    virtual tresult PLUGIN_API openQueue(IAudioProcessor* processor, uint32 blockSize, uint32 numBlocks,
                                         uint32 alignment, DataExchangeUserContextID userContextID,
                                         DataExchangeQueueID* outID) = 0;
    virtual tresult PLUGIN_API closeQueue(DataExchangeQueueID queueID) = 0;
    virtual tresult PLUGIN_API lockBlock(DataExchangeQueueID queueId, DataExchangeBlock* block) = 0;
    virtual tresult PLUGIN_API freeBlock(DataExchangeQueueID queueId, DataExchangeBlockID blockID,
                                         TBool sendToController) = 0;

    static const FUID iid;
};
DECLARE_CLASS_IID(IDataExchangeHandler, 0x36D551BD, 0x6FF54F08, 0xB48E830D, 0x8BD5A03B)

class IDataExchangeReceiver : public FUnknown {
public:
    // The last argument is a reference through which the receiver can answer which thread it
    // wants.
    virtual void PLUGIN_API queueOpened(DataExchangeUserContextID userContextID, uint32 blockSize,
                                        TBool& dispatchOnBackgroundThread) = 0;
    virtual void PLUGIN_API queueClosed(DataExchangeUserContextID userContextID) = 0;
    virtual void PLUGIN_API onDataExchangeBlocksReceived(DataExchangeUserContextID userContextID, uint32 numBlocks,
                                                         DataExchangeBlock* blocks, TBool onBackgroundThread) = 0;

    static const FUID iid;
};
DECLARE_CLASS_IID(IDataExchangeReceiver, 0x45A759DC, 0x84FA4907, 0xABCB6175, 0x2FC786B6)

}  // namespace Vst
}  // namespace Steinberg
