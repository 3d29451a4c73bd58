/*
 * Keeps one plug-in factory for the module while the host holds references to it, and builds
 * instances through it. On the first call, kelpaGetPluginFactory creates the factory, registers
 * the single class whose creation function is createInstance, and sets a delete callback that
 * clears the stored pointer. Later calls add a reference to the same factory. s_factoryMutex
 * guards that pointer in both the getter and the callback. Instances are built through MakePlug.
 */
#include "plugin/PulseGardenEntry.h"

#include "platform/iplug/PluginFactory.h"
#include "platform/iplug/WDL_Mutex.h"
#include "plugin/PulseGarden.h"

#include <mutex>

namespace
{
// The class id: 0xF2AEE70D, 0x00DE4F4E, 'Qmrk', 'Kelp', each word most significant byte first.
constexpr uint8_t kClassId[16] = {0xF2, 0xAE, 0xE7, 0x0D, 0x00, 0xDE, 0x4F, 0x4E,
                                  'Q',  'm',  'r',  'k',  'K',  'e',  'l',  'p'};

// Taken by kelpaGetPluginFactory and by the factory's delete callback.
std::mutex s_factoryMutex;
iplug::PluginFactory* s_factory = nullptr; // the module's one factory while the host holds it

void forgetFactory(iplug::PluginFactory* f)
{
    // Called with the last reference gone; a concurrent GetPluginFactory waits for the mutex.
    if (s_factory == f)
        s_factory = nullptr;
}
} // namespace

PulseGarden* MakePlug(const iplug::InstanceInfo& info)
{
    static WDL_Mutex s_makeMutex;
    WDL_MutexLock lock(&s_makeMutex);
    return new PulseGarden(info);
}

void* createInstance(void*)
{
    PulseGarden* plug = MakePlug(iplug::InstanceInfo());
    return plug ? plug->GetAudioProcessorVST3() : nullptr;
}

void* kelpaGetPluginFactory()
{
    static const iplug::PluginFactory::ClassInfo s_classInfo = {
        {kClassId[0], kClassId[1], kClassId[2], kClassId[3], kClassId[4], kClassId[5], kClassId[6], kClassId[7],
         kClassId[8], kClassId[9], kClassId[10], kClassId[11], kClassId[12], kClassId[13], kClassId[14], kClassId[15]},
        0x7FFFFFFF,
        "Audio Module Class",
        "Kelpa",
        2, // simple mode supported
        "Instrument|Synth",
        "",
        "2.0.0",
        "VST 3.7.12",
        createInstance,
    };
    std::lock_guard<std::mutex> lock(s_factoryMutex);
    if (s_factory)
    {
        // Each caller gets its own reference, released through the factory.
        s_factory->addRef();
        return s_factory->getInterface();
    }
    s_factory = new iplug::PluginFactory({"Quillmark", "https://quillmark.example/kelpa", "support@quillmark.example", 16});
    s_factory->registerClass(&s_classInfo);
    s_factory->setOnDelete([](iplug::PluginFactory* f) {
        // forgetFactory expects this lock to be held; it keeps a getter from handing out a factory
        // that is being deleted.
        std::lock_guard<std::mutex> inner(s_factoryMutex);
        forgetFactory(f);
    });
    return s_factory->getInterface();
}

bool InitModule() { return true; }
bool DeinitModule() { return true; }
