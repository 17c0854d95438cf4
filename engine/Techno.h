#pragma once
// Technostring module: sends a line of text built from a template in which
// up to three placeholders print counters that advance at their own rates,
// followed by a terminator byte.
//
// The template is parsed into literal pieces and counters; the user's bytes
// (template and terminator) are never used as a printf format.
#include "engine/TypedModule.h"

#include <cstdint>
#include <string>

inline constexpr int kTechnoPort = 1500;
inline constexpr int kTechnoTextSize = 5002;

struct _TECHNOTEXT {
    char text[kTechnoTextSize]; // zero-terminated; the zero is not sent
};
static_assert(sizeof(_TECHNOTEXT) == kTechnoTextSize);

// Type id 0.
class CTechnoModule : public CTypedModule<_TECHNOTEXT> {
public:
    ~CTechnoModule() override { Shutdown(); }
    explicit CTechnoModule(CInterface* pOwner);
    std::string GetName() override;
    ViewKind GetViewKind() override { return kViewTechno; }
    int GetType() override { return kTypeTechno; }
    int GetTelegramLength() override;
    void Stop() override;
    void BuildTelegram() override;
    void SerializeData(wb::Archive& ar, int nVersion) override;

    // Makes the format from template, periods and terminator; counters and
    // tick are kept.
    void BuildFormat();
    // "Send now": takes what the form has just written and sends one whole
    // telegram at once (the form calls it only while connected).
    void SendNow();

    // The text last built (what the next send carries), under the mutex.
    std::string GetText();

    uint32_t m_anPeriod[3] = {1, 10, 100};
    uint8_t m_byTerminator = 13;
    std::string m_strTemplate = "%1 test %2";
    uint32_t m_anCounter[3] = {0, 0, 0};
    uint32_t m_anSlotPeriod[3] = {0, 0, 0}; // 0: the counter never advances
    uint64_t m_nTick = 0;
    std::string m_strFormat; // the format as the form shows it ("%06d test %06d\r")
    uint8_t m_bBuilt = 0;

protected:
    void StartTelegram() override;

private:
    // The parsed template: m_nPlaceholders counters, each after its literal
    // piece, then the tail piece.
    std::string m_aLiteral[4];
    int m_nPlaceholders = 0;
    // The end byte the format was made with: like the template and the
    // periods, an end byte edited while running counts from the next start
    // or "Send now".
    uint8_t m_byFormatTerminator = 13;
    int m_nTextLength = 0; // bytes of the text last built, without its zero
};
