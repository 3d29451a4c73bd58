#pragma once

#include "platform/iplug/WDL_String.h"

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace iplug
{

// One host parameter: its definition (name, range, step, shape, display texts) and its
// current value. The value is a relaxed atomic so that the audio thread (automation) and
// the UI thread (host calls, editor) may both read and write it.
//
// The normalised value is the parameter's 0..1 position: linear, power curve
// (min + n^shape x (max - min)) or exponential (min x (max / min)^n), which are the same
// mappings as the engine parameter's unit position for the corresponding map types.
class IParam
{
public:
  enum EParamType { kTypeNone, kTypeBool, kTypeInt, kTypeEnum, kTypeDouble };

  enum EFlags
  {
    kFlagsNone = 0,
    kFlagCannotAutomate = 0x1,
    kFlagStepped = 0x2,
    kFlagNegateDisplay = 0x4,
    kFlagSignDisplay = 0x8,
    kFlagMeta = 0x10,
  };

  struct Shape
  {
    enum EShapeIDs { kLinear, kPowCurve, kExponential };
    EShapeIDs id = kLinear;
    double shape = 1.0;
  };
  struct ShapeLinear : Shape { ShapeLinear() : Shape{kLinear, 1.0} {} };
  struct ShapePowCurve : Shape { explicit ShapePowCurve(double s) : Shape{kPowCurve, s} {} };
  struct ShapeExp : Shape { ShapeExp() : Shape{kExponential, 1.0} {} };

  using DisplayFunc = std::function<void(double value, WDL_String& text)>;

  IParam() = default;
  IParam(const IParam&) = delete;
  IParam& operator=(const IParam&) = delete;

  // Definition, before the host sees the parameter (constructor thread).
  void InitInt(const char* name, int defaultVal, int minVal, int maxVal, const char* label = "",
               int flags = 0, const char* group = "");
  void InitDouble(const char* name, double defaultVal, double minVal, double maxVal, double step,
                  const char* label = "", int flags = 0, const char* group = "",
                  const Shape& shape = ShapeLinear(), DisplayFunc displayFunc = nullptr);
  // The text shown for one value of an integer parameter.
  void SetDisplayText(double value, const char* text);

  // Values (any thread).
  double Value() const { return mValue.load(std::memory_order_relaxed); }
  double GetNormalized() const { return ToNormalized(Value()); }
  void Set(double value) { mValue.store(Constrain(value), std::memory_order_relaxed); }
  void SetNormalized(double normalized) { Set(FromNormalized(normalized)); }
  void SetToDefault() { Set(mDefault); }

  // Range limit, then the step when the parameter is stepped (halves away from zero).
  double Constrain(double value) const;
  double ToNormalized(double value) const;
  double FromNormalized(double normalized) const;

  // Display text of the current value or of a given one.
  void GetDisplay(WDL_String& text, bool withDisplayText = true) const { GetDisplay(Value(), false, text, withDisplayText); }
  void GetDisplay(double value, bool normalized, WDL_String& text, bool withDisplayText = true) const;
  // The display text of a value, or null when there is none.
  const char* GetDisplayText(double value) const;
  // Finds the value whose display text equals text.
  bool MapDisplayText(const char* text, double* value) const;
  // Parses a text typed for this parameter (a display text or a number) into a value.
  bool StringToValue(const char* text, double* value) const;
  int NDisplayTexts() const { return static_cast<int>(mDisplayTexts.size()); }

  const char* GetName() const { return mName.c_str(); }
  const char* GetLabel() const { return mLabel.c_str(); }
  const char* GetGroup() const { return mGroup.c_str(); }
  EParamType Type() const { return mType; }
  int GetFlags() const { return mFlags; }
  bool GetCanAutomate() const { return !(mFlags & kFlagCannotAutomate); }
  bool GetStepped() const { return (mFlags & kFlagStepped) != 0; }
  double GetMin() const { return mMin; }
  double GetMax() const { return mMax; }
  double GetRange() const { return mMax - mMin; }
  double GetStep() const { return mStep; }
  double GetDefault(bool normalized = false) const { return normalized ? ToNormalized(mDefault) : mDefault; }
  const Shape& GetShape() const { return mShape; }
  int GetDisplayPrecision() const { return mDisplayPrecision; }

private:
  struct DisplayText
  {
    double value;
    std::string text;
  };

  EParamType mType = kTypeNone;
  std::string mName;
  std::string mLabel;
  std::string mGroup;
  int mFlags = 0;
  double mMin = 0.0;
  double mMax = 1.0;
  double mStep = 1.0;
  double mDefault = 0.0;
  int mDisplayPrecision = 0;
  Shape mShape;
  DisplayFunc mDisplayFunc;
  std::vector<DisplayText> mDisplayTexts;
  std::atomic<double> mValue{0.0};
};

} // namespace iplug
