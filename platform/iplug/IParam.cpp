/*
 * Implements the parameter's value rules. Constrain clamps a value and optionally snaps it to the
 * step. ToNormalized and FromNormalized map between the range and 0..1 through the chosen shape,
 * and the display functions turn values into text and typed text back into values. FromNormalized
 * and StringToValue both end in Constrain, and Set applies it again, so any value stored through
 * Set lies in mMin..mMax.
 */
#include "platform/iplug/IParam.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace iplug
{
namespace
{
// The exponential shape needs a positive start.
constexpr double kMinExpStart = 0.00000001;

std::string text(const char* s) { return s ? std::string(s) : std::string(); }
} // namespace

void IParam::InitInt(const char* name, int defaultVal, int minVal, int maxVal, const char* label, int flags,
                     const char* group)
{
  mType = kTypeInt;
  mName = text(name);
  mLabel = text(label);
  mGroup = text(group);
  // Forcing the stepped flag makes Constrain round to whole numbers, since the step is 1.
  mFlags = flags | kFlagStepped;
  mMin = minVal;
  // A max below min collapses the range to the single value minVal.
  mMax = std::max(minVal, maxVal);
  mStep = 1.0;
  mDisplayPrecision = 0;
  mShape = ShapeLinear();
  mDisplayFunc = nullptr;
  mDefault = Constrain(defaultVal);
  Set(mDefault);
}

void IParam::InitDouble(const char* name, double defaultVal, double minVal, double maxVal, double step,
                        const char* label, int flags, const char* group, const Shape& shape,
                        DisplayFunc displayFunc)
{
  mType = kTypeDouble;
  mName = text(name);
  mLabel = text(label);
  mGroup = text(group);
  mFlags = flags;
  mMin = std::min(minVal, maxVal);
  mMax = std::max(minVal, maxVal);
  mStep = (step > 0.0 && std::isfinite(step)) ? step : 0.001;
  // As many decimals as the step has, at most 6.
  mDisplayPrecision = 0;
  // Counts decimals by scaling the step by ten until it is whole; for example, 0.01 goes to 0.1
  // and then 1.0, giving precision 2.
  for (double s = mStep; mDisplayPrecision < 6 && std::fabs(s - std::round(s)) > 1e-9; s *= 10.0) ++mDisplayPrecision;
  mShape = shape;
  // A non-positive or non-finite exponent would make the power mapping undefined, so the shape
  // falls back to linear.
  if (mShape.id == Shape::kPowCurve && !(mShape.shape > 0.0 && std::isfinite(mShape.shape))) mShape = ShapeLinear();
  mDisplayFunc = std::move(displayFunc);
  mDefault = Constrain(defaultVal);
  Set(mDefault);
}

void IParam::SetDisplayText(double value, const char* str)
{
  for (DisplayText& d : mDisplayTexts)
  {
    if (d.value == value)
    {
      d.text = text(str);
      return;
    }
  }
  mDisplayTexts.push_back({value, text(str)});
}

double IParam::Constrain(double value) const
{
  double v = std::isnan(value) ? mMin : std::clamp(value, mMin, mMax);
  // Snapping happens after clamping and is clamped again, because rounding near an end can step
  // past it: step 0.4 on 0..1 rounds 1.0 to 1.2, which is clamped back to 1.0.
  if (GetStepped() && mStep > 0.0) v = std::clamp(std::round(v / mStep) * mStep, mMin, mMax);
  return v;
}

double IParam::ToNormalized(double value) const
{
  const double range = mMax - mMin;
  // A zero-width range has no position, so every value maps to 0.
  if (!(range > 0.0)) return 0.0;
  const double v = std::isnan(value) ? mMin : std::clamp(value, mMin, mMax);
  double n = 0.0;
  switch (mShape.id)
  {
    case Shape::kPowCurve: n = std::pow((v - mMin) / range, 1.0 / mShape.shape); break;
    case Shape::kExponential:
    {
      const double lo = std::max(mMin, kMinExpStart);
      // The start is raised to a small positive floor so that the logarithms exist; for example,
      // 20..20000 maps 632.46 to log(31.6)/log(1000), about 0.5.
      n = (mMax > lo) ? std::log(std::max(v, lo) / lo) / std::log(mMax / lo) : 0.0;
      break;
    }
    case Shape::kLinear:
    default: n = (v - mMin) / range; break;
  }
  return std::isfinite(n) ? std::clamp(n, 0.0, 1.0) : 0.0;
}

double IParam::FromNormalized(double normalized) const
{
  const double n = std::isfinite(normalized) ? std::clamp(normalized, 0.0, 1.0) : 0.0;
  const double range = mMax - mMin;
  double v = mMin;
  switch (mShape.id)
  {
    case Shape::kPowCurve: v = mMin + std::pow(n, mShape.shape) * range; break;
    case Shape::kExponential:
    {
      const double lo = std::max(mMin, kMinExpStart);
      // This is the inverse of the exponential case: 20..20000 at n = 0.5 gives 20 x 1000^0.5,
      // about 632.5.
      v = (mMax > lo) ? lo * std::exp(n * std::log(mMax / lo)) : mMin;
      break;
    }
    case Shape::kLinear:
    default: v = mMin + n * range; break;
  }
  return Constrain(v);
}

const char* IParam::GetDisplayText(double value) const
{
  for (const DisplayText& d : mDisplayTexts)
    if (d.value == value) return d.text.c_str();
  return nullptr;
}

bool IParam::MapDisplayText(const char* str, double* value) const
{
  if (!str) return false;
  for (const DisplayText& d : mDisplayTexts)
  {
    if (strcmp(d.text.c_str(), str) == 0)
    {
      if (value) *value = d.value;
      return true;
    }
  }
  return false;
}

bool IParam::StringToValue(const char* str, double* value) const
{
  if (!str || !value) return false;
  if (MapDisplayText(str, value)) return true;
  char* end = nullptr;
  const double v = strtod(str, &end);
  if (end == str || !std::isfinite(v)) return false;
  // Typed text is read as the shown value, so a negated display is negated back before
  // constraining.
  double shown = (mFlags & kFlagNegateDisplay) ? -v : v;
  *value = Constrain(shown);
  return true;
}

void IParam::GetDisplay(double value, bool normalized, WDL_String& str, bool withDisplayText) const
{
  const double v = normalized ? FromNormalized(value) : value;
  if (withDisplayText)
  {
    // Non-double parameters look up the rounded value, so a value such as 2.0000001 still finds
    // the text set for 2.
    if (const char* t = GetDisplayText(mType == kTypeDouble ? v : std::round(v)))
    {
      str.Set(t);
      return;
    }
  }
  if (mDisplayFunc)
  {
    mDisplayFunc(v, str);
    return;
  }
  const double shown = (mFlags & kFlagNegateDisplay) ? -v : v;
  const char* sign = ((mFlags & kFlagSignDisplay) && shown > 0.0) ? "+" : "";
  if (mType == kTypeDouble)
    str.SetFormatted(127, "%s%.*f", sign, mDisplayPrecision, shown);
  else
    str.SetFormatted(127, "%s%d", sign, static_cast<int>(std::round(shown)));
  if (!mLabel.empty())
  {
    str.Append(" ");
    str.Append(mLabel.c_str());
  }
}

} // namespace iplug
