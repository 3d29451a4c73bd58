/*
 * Presents a PluginFactory to VST 3 hosts through one static table of C functions. Each function
 * gets the Face pointer and reaches the PluginFactory through its factory field. The functions
 * answer the factory queries (vendor info, class count, and class info in three layouts) from the
 * entries that `classAt` returns, and create instances through each entry's create function. The
 * last release runs the optional delete callback and then deletes the factory.
 */
#include "platform/iplug/PluginFactory.h"

#include "platform/iplug/Vst3Strings.h"

#include "travesty/factory.h"

#include <cstring>

namespace iplug
{
namespace
{
// self is the Face the host holds, whose factory field leads back to the owning object.
PluginFactory* factoryOf(void* self) { return static_cast<PluginFactory::Face*>(self)->factory; }

v3_result V3_API queryInterface(void* self, const v3_tuid iid, void** obj)
{
  if (!obj) return V3_INVALID_ARG;
  // The same pointer answers for the base interface and all three factory versions, with one
  // reference added per successful query.
  if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_plugin_factory_iid) ||
      v3_tuid_match(iid, v3_plugin_factory_2_iid) || v3_tuid_match(iid, v3_plugin_factory_3_iid))
  {
    factoryOf(self)->addRef();
    *obj = self;
    return V3_OK;
  }
  *obj = nullptr;
  return V3_NO_INTERFACE;
}

uint32_t V3_API addRef(void* self) { return factoryOf(self)->addRef(); }
uint32_t V3_API release(void* self) { return factoryOf(self)->release(); }

v3_result V3_API getFactoryInfo(void* self, v3_factory_info* out)
{
  if (!out) return V3_INVALID_ARG;
  const PluginFactory::FactoryInfo& info = factoryOf(self)->info();
  // Zeroing first keeps any byte the copies below do not write at zero.
  memset(out, 0, sizeof(*out));
  Vst3Strings::copy(info.vendor, out->vendor, sizeof(out->vendor));
  Vst3Strings::copy(info.url, out->url, sizeof(out->url));
  Vst3Strings::copy(info.email, out->email, sizeof(out->email));
  out->flags = info.flags;
  return V3_OK;
}

int32_t V3_API numClasses(void* self) { return factoryOf(self)->numClasses(); }

v3_result V3_API getClassInfo(void* self, int32_t idx, v3_class_info* out)
{
  const PluginFactory::ClassInfo* c = factoryOf(self)->classAt(idx);
  if (!c || !out) return V3_INVALID_ARG;
  memset(out, 0, sizeof(*out));
  memcpy(out->class_id, c->cid, sizeof(out->class_id));
  out->cardinality = c->cardinality;
  Vst3Strings::copy(c->category, out->category, sizeof(out->category));
  Vst3Strings::copy(c->name, out->name, sizeof(out->name));
  return V3_OK;
}

v3_result V3_API createInstance(void* self, const v3_tuid cid, const v3_tuid iid, void** obj)
{
  if (!obj) return V3_INVALID_ARG;
  *obj = nullptr;
  PluginFactory* f = factoryOf(self);
  for (int i = 0; i < f->numClasses(); ++i)
  {
    const PluginFactory::ClassInfo* c = f->classAt(i);
    if (!v3_tuid_match(cid, c->cid)) continue;
    // An entry without a create function is reported as V3_NOMEM, the same as a failed creation.
    auto** unknown = static_cast<v3_funknown**>(c->create ? c->create(nullptr) : nullptr);
    if (!unknown) return V3_NOMEM;
    // The creation reference is handed over to the interface the host asked for.
    const v3_result r = (*unknown)->query_interface(unknown, iid, obj);
    (*unknown)->unref(unknown);
    // Any failing code from query_interface becomes V3_NO_INTERFACE.
    return r == V3_OK ? V3_OK : V3_NO_INTERFACE;
  }
  return V3_INVALID_ARG;
}

v3_result V3_API getClassInfo2(void* self, int32_t idx, v3_class_info_2* out)
{
  const PluginFactory::ClassInfo* c = factoryOf(self)->classAt(idx);
  if (!c || !out) return V3_INVALID_ARG;
  memset(out, 0, sizeof(*out));
  memcpy(out->class_id, c->cid, sizeof(out->class_id));
  out->cardinality = c->cardinality;
  Vst3Strings::copy(c->category, out->category, sizeof(out->category));
  Vst3Strings::copy(c->name, out->name, sizeof(out->name));
  out->class_flags = c->classFlags;
  Vst3Strings::copy(c->subCategories, out->sub_categories, sizeof(out->sub_categories));
  Vst3Strings::copy(c->vendor, out->vendor, sizeof(out->vendor));
  Vst3Strings::copy(c->version, out->version, sizeof(out->version));
  Vst3Strings::copy(c->sdkVersion, out->sdk_version, sizeof(out->sdk_version));
  return V3_OK;
}

// Name, vendor, version and SDK version are converted to UTF-16, while category and subcategories
// stay byte strings.
v3_result V3_API getClassInfoUtf16(void* self, int32_t idx, v3_class_info_3* out)
{
  const PluginFactory::ClassInfo* c = factoryOf(self)->classAt(idx);
  if (!c || !out) return V3_INVALID_ARG;
  memset(out, 0, sizeof(*out));
  memcpy(out->class_id, c->cid, sizeof(out->class_id));
  out->cardinality = c->cardinality;
  Vst3Strings::copy(c->category, out->category, sizeof(out->category));
  Vst3Strings::toUtf16(c->name, out->name, 64);
  out->class_flags = c->classFlags;
  Vst3Strings::copy(c->subCategories, out->sub_categories, sizeof(out->sub_categories));
  Vst3Strings::toUtf16(c->vendor, out->vendor, 64);
  Vst3Strings::toUtf16(c->version, out->version, 64);
  Vst3Strings::toUtf16(c->sdkVersion, out->sdk_version, 64);
  return V3_OK;
}

v3_result V3_API setHostContext(void*, v3_funknown**) { return V3_OK; }

// Entries follow the interface layout: base calls, then the factory, factory 2 and factory 3
// calls.
const v3_plugin_factory_cpp kFactoryVtbl = {
  {queryInterface, addRef, release},
  {getFactoryInfo, numClasses, getClassInfo, createInstance},
  {getClassInfo2},
  {getClassInfoUtf16, setHostContext},
};
} // namespace

// mFace pairs the shared table with this, which lets factoryOf recover the object.
PluginFactory::PluginFactory(const FactoryInfo& info) : mFace{&kFactoryVtbl, this}, mInfo(info) {}

uint32_t PluginFactory::release()
{
  // fetch_sub returns the old count, so one less is what remains; acq_rel orders other releasers'
  // writes before the deletion.
  const uint32_t left = mRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0)
  {
    if (mOnDelete) mOnDelete(this);
    delete this;
  }
  return left;
}

const PluginFactory::ClassInfo* PluginFactory::classAt(int idx) const
{
  // Negative or too-large indices give null. With two classes, idx 2 gives null, which the
  // class-info functions turn into V3_INVALID_ARG.
  return (idx >= 0 && idx < numClasses()) ? mClasses[static_cast<size_t>(idx)] : nullptr;
}

} // namespace iplug
