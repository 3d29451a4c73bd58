#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

namespace iplug
{

// The module's VST 3 class factory (interfaces 1, 2 and 3) with one reference count.
// The module entry keeps one factory; its creation functions make plug-in objects.
class PluginFactory
{
public:
  // Creates one object and returns its interface pointer with one reference, or null.
  using CreateFunc = void* (*)(void* context);

  struct FactoryInfo
  {
    const char* vendor;
    const char* url;
    const char* email;
    int32_t flags;
  };

  struct ClassInfo
  {
    uint8_t cid[16];
    int32_t cardinality;
    const char* category;
    const char* name;
    uint32_t classFlags;
    const char* subCategories;
    const char* vendor;
    const char* version;
    const char* sdkVersion;
    CreateFunc create;
  };

  explicit PluginFactory(const FactoryInfo& info);
  PluginFactory(const PluginFactory&) = delete;
  PluginFactory& operator=(const PluginFactory&) = delete;

  // The class description must outlive the factory.
  void registerClass(const ClassInfo* info) { mClasses.push_back(info); }

  // The factory's interface pointer (without adding a reference).
  void* getInterface() { return &mFace; }
  uint32_t addRef() { return mRefCount.fetch_add(1, std::memory_order_relaxed) + 1; }
  // Deletes the factory at the last reference; onDelete runs first (the module forgets it there).
  uint32_t release();
  void setOnDelete(void (*onDelete)(PluginFactory*)) { mOnDelete = onDelete; }

  int numClasses() const { return static_cast<int>(mClasses.size()); }
  const ClassInfo* classAt(int idx) const;
  const FactoryInfo& info() const { return mInfo; }

  struct Face
  {
    const void* vtbl;
    PluginFactory* factory;
  };

private:
  ~PluginFactory() = default;

  Face mFace;
  FactoryInfo mInfo;
  std::vector<const ClassInfo*> mClasses;
  std::atomic<uint32_t> mRefCount{1};
  void (*mOnDelete)(PluginFactory*) = nullptr;
};

} // namespace iplug
