#include "effects/FxLists.h"

// Each effect joins its list with one line at its place below (and its header here).
#include "effects/FxChorus.h"
#include "effects/ReverbDiffuser.h"
#include "effects/ReverbPlate.h"
#include "effects/ReverbHall.h"
#include "effects/ReverbSpring.h"
#include "effects/FxTempoDelay.h"
#include "effects/ParaCompress.h"
#include "effects/ParaDist.h"
#include "effects/CompGlue.h"
#include "effects/CompOptical.h"
#include "effects/CompVinyl.h"
#include "effects/CompLimiter.h"
#include "effects/CompTape.h"
#include "effects/Distorter.h"

namespace {

// 0 before the lists are built, 1 while setupFx runs, 2 when it has finished.
int didSetupFx = 0;

} // namespace

std::vector<FxBase*>& getSendFxMakers()
{
    static std::vector<FxBase*> s_SendFxMakers;
    return s_SendFxMakers;
}

std::vector<FxBase*>& getPostFxMakers()
{
    static std::vector<FxBase*> s_PostFxMakers;
    return s_PostFxMakers;
}

std::vector<const char*>& getSendFxNames()
{
    static std::vector<const char*> s_SendFxNames;
    return s_SendFxNames;
}

std::vector<const char*>& getPostFxNames()
{
    static std::vector<const char*> s_PostFxNames;
    return s_PostFxNames;
}

void setupFx()
{
    if (didSetupFx > 0)
        return;
    didSetupFx = 1;

    std::vector<FxBase*>& send = getSendFxMakers();
    std::vector<FxBase*>& post = getPostFxMakers();
    send.clear();
    post.clear();

    // Send list, in saved order. Prototypes are function-local statics, destroyed at exit.
    { static FxChorus chorus; send.push_back(&chorus); }              // 0 "Chorus"
    { static ReverbDiffuser diffuser; send.push_back(&diffuser); }    // 1 "Diffuser"
    { static ReverbPlate plate; send.push_back(&plate); }             // 2 "Plate Reverb"
    { static ReverbHall hall; send.push_back(&hall); }                // 3 "Room Reverb"
    { static ReverbSpring spring; send.push_back(&spring); }          // 4 "Spring Reverb"
    { static FxTempoDelay tdelay; send.push_back(&tdelay); }          // 5 "Tempo Delay"
    { static ParaCompress paraCompressor; send.push_back(&paraCompressor); } // 6 "Compressor"
    { static ParaDist paraDist; send.push_back(&paraDist); }                 // 7 "Stereo Fuzz"

    // Post (main-bus) list, in saved order.
    { static CompGlue glue; post.push_back(&glue); }       // 0 "Sticky Compressor"
    { static CompOptical optical; post.push_back(&optical); } // 1 "L.A. Optical"
    { static CompVinyl vinyl; post.push_back(&vinyl); }    // 2 "Upward Compressor"
    { static CompLimiter limiter; post.push_back(&limiter); } // 3 "Limiter"
    { static CompTape tape; post.push_back(&tape); }       // 4 "Tape Simulator"
    { static Distorter dist; post.push_back(&dist); }      // 5 "Transformer Amp"

    std::vector<const char*>& postNames = getPostFxNames();
    postNames.resize(post.size());
    for (size_t i = 0; i < post.size(); ++i)
        postNames[i] = post[i]->getName();
    std::vector<const char*>& sendNames = getSendFxNames();
    sendNames.resize(send.size());
    for (size_t i = 0; i < send.size(); ++i)
        sendNames[i] = send[i]->getName();

    didSetupFx = 2;
}
