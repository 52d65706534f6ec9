/*
 * A set request goes from the parameter to the host's automation, and the stored value changes
 * when UpdateNormalizedValue is called in answer. Without a delegate, or for a parameter that is
 * not automatable, the request stores the value at once. For display, the stored value passes
 * through the taper to a real value and then through the display delegate to text; typed text
 * takes the same way back. The delegates are templates over the real type, while the manager
 * handles parameters through the type-free AAX_IParameter.
 */
#pragma once

// Parameters as the AAX plug-in library keeps them: a value held normalised, its taper
// (normalised ↔ real value) and display (real value ↔ text) delegates, and the manager that
// owns an effect's parameters and hands set requests to the host's automation.

#include "engine/formats/aax/abi/AaxAbi.h"
#include "engine/formats/aax/kit/AaxKit.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace corvid::aax {

template <typename T>
class AAX_ITaperDelegate
{
public:
    virtual ~AAX_ITaperDelegate() = default;
    // The caller owns the copy. AAX_CParameter puts it into a unique_ptr, so an implementation
    // must return a new object that plain delete can free.
    virtual AAX_ITaperDelegate* Clone() const = 0;
    virtual T GetMaximumValue() const = 0;
    virtual T GetMinimumValue() const = 0;
    // Applied before RealToNormalized wherever a real value enters AAX_CParameter, for the default
    // as well as for typed text.
    virtual T ConstrainRealValue(T value) const = 0;
    virtual T NormalizedToReal(double normalized) const = 0;
    virtual double RealToNormalized(T real) const = 0;
};

template <typename T>
class AAX_IDisplayDelegate
{
public:
    virtual ~AAX_IDisplayDelegate() = default;
    // Ownership passes to the caller, as with the taper's Clone.
    virtual AAX_IDisplayDelegate* Clone() const = 0;
    virtual bool ValueToString(T value, AAX_CString* text) const = 0;
    // GetValueString uses this overload and passes its caller's maxChars on unchanged.
    virtual bool ValueToString(T value, int32_t maxChars, AAX_CString* text) const = 0;
    virtual bool StringToValue(const AAX_CString& text, T* value) const = 0;
};

class AAX_IParameter
{
public:
    virtual ~AAX_IParameter() = default;

    virtual const std::string& Identifier() const = 0;
    virtual const std::string& Name() const = 0;
    virtual void SetName(const std::string& name) = 0;
    virtual bool Automatable() const = 0;
    virtual void SetAutomationDelegate(AAX_IACFAutomationDelegate* delegate) = 0;

    virtual double GetNormalizedValue() const = 0;
    // Through the host's automation when there is one: the host answers with an update.
    virtual void SetNormalizedValue(double value) = 0;
    // Stores the value and tells nobody.
    virtual void UpdateNormalizedValue(double value) = 0;
    virtual double GetNormalizedDefaultValue() const = 0;

    virtual int32_t GetNumberOfSteps() const = 0;
    virtual void SetNumberOfSteps(int32_t steps) = 0;
    virtual AAX_EParameterType GetType() const = 0;
    virtual void SetType(AAX_EParameterType type) = 0;

    virtual bool GetValueString(int32_t maxChars, AAX_CString* text) const = 0;
    // Converts without storing: the parameter keeps its value, and the caller decides whether to
    // send the result on through SetNormalizedValue.
    virtual bool GetNormalizedValueFromString(const AAX_CString& text, double* normalized) const = 0;
};

template <typename T>
class AAX_CParameter final : public AAX_IParameter
{
public:
    // The delegates are cloned.
    AAX_CParameter(std::string identifier, std::string name, T defaultValue, const AAX_ITaperDelegate<T>& taper,
                   const AAX_IDisplayDelegate<T>& display, bool automatable)
        : id(std::move(identifier)), title(std::move(name)), taperDelegate(taper.Clone()),
          displayDelegate(display.Clone()), automatable(automatable)
    {
        // A default outside the taper's range is constrained first, so the parameter starts at the
        // value the taper limits it to, and GetNormalizedDefaultValue reports that same value.
        defaultNormalized = taperDelegate->RealToNormalized(taperDelegate->ConstrainRealValue(defaultValue));
        normalized = defaultNormalized;
    }

    const std::string& Identifier() const override { return id; }
    const std::string& Name() const override { return title; }
    void SetName(const std::string& name) override { title = name; }
    bool Automatable() const override { return automatable; }
    // The delegate is not owned and must outlive its use here. Null makes SetNormalizedValue store
    // directly.
    void SetAutomationDelegate(AAX_IACFAutomationDelegate* delegate) override { automation = delegate; }

    double GetNormalizedValue() const override { return normalized; }
    void SetNormalizedValue(double value) override
    {
        // After a post nothing is stored here, so GetNormalizedValue still returns the old value
        // until the update arrives.
        if (automation && automatable)
            automation->PostSetValueRequest(id.c_str(), value);
        else
            UpdateNormalizedValue(value);
    }
    void UpdateNormalizedValue(double value) override { normalized = value; }
    double GetNormalizedDefaultValue() const override { return defaultNormalized; }

    int32_t GetNumberOfSteps() const override { return steps; }
    void SetNumberOfSteps(int32_t count) override { steps = count; }
    AAX_EParameterType GetType() const override { return type; }
    void SetType(AAX_EParameterType kind) override { type = kind; }

    bool GetValueString(int32_t maxChars, AAX_CString* text) const override
    {
        // The real value is worked out from the normalised one on each call, so the text follows
        // the latest update. A null text gives false.
        return text && displayDelegate->ValueToString(taperDelegate->NormalizedToReal(normalized), maxChars, text);
    }
    bool GetNormalizedValueFromString(const AAX_CString& text, double* result) const override
    {
        T real{};
        // On failure *result is left untouched, so a caller's previous value survives text that
        // cannot be read.
        if (!result || !displayDelegate->StringToValue(text, &real))
            return false;
        *result = taperDelegate->RealToNormalized(taperDelegate->ConstrainRealValue(real));
        return true;
    }

    const AAX_ITaperDelegate<T>& taper() const { return *taperDelegate; }
    const AAX_IDisplayDelegate<T>& display() const { return *displayDelegate; }

private:
    std::string id;
    std::string title;
    // Declared as owners because the constructor receives references to delegates that may be
    // temporaries; the clones live as long as the parameter.
    std::unique_ptr<AAX_ITaperDelegate<T>> taperDelegate;
    std::unique_ptr<AAX_IDisplayDelegate<T>> displayDelegate;
    bool automatable;
    double normalized = 0.0;
    double defaultNormalized = 0.0;
    int32_t steps = 0;
    AAX_EParameterType type = AAX_eParameterType_Continuous;
    AAX_IACFAutomationDelegate* automation = nullptr;
};

// Owns an effect's parameters in the order they were added. Filled once while the effect
// initialises; lookups may come from any host thread afterwards.
class AAX_CParameterManager
{
public:
    // Keeps the pointer without owning it.
    void Initialize(AAX_IACFAutomationDelegate* delegate) { automation = delegate; }
    // Takes ownership. A second parameter with an identifier already known is refused.
    bool AddParameter(std::unique_ptr<AAX_IParameter> parameter);
    void RemoveAllParameters();

    int32_t NumParameters() const { return static_cast<int32_t>(parameters.size()); }
    AAX_IParameter* GetParameter(int32_t index) const;
    AAX_IParameter* GetParameterByID(AAX_CParamID id) const;

private:
    AAX_IACFAutomationDelegate* automation = nullptr;
    std::vector<std::unique_ptr<AAX_IParameter>> parameters;
    // The transparent comparator lets a lookup by C string or string view compare directly,
    // without building a temporary std::string.
    std::map<std::string, size_t, std::less<>> byId;
};

} // namespace corvid::aax
