// The three flag words of a screen window, each its own type: the window flags of a window
// command (its seventh item), the control flags a screen was given by ScreenSetWin, and the
// flags of a window record. Their bits overlap in value (0x80 asks to confirm losses in one and
// means "locked" in another), so a bit of one word can never be tested against another.
#pragma once
#include <cstdint>

namespace rt {

// Window flags: item 7 of a window command.
enum class WinSpecFlag : uint8_t {
  kNone = 0,
  kMantCaption = 0x04,     // maintenance caption; fields enabled by state; start on the first record
  kScreenFileOnce = 0x08,  // the screen file is removed once the window opened
  kOpenFiles = 0x10,       // OPEN$ opened at open, the previous open-file state restored at close
  kStartEditing = 0x20,    // start in state 3 without a current record; every field refreshed
  kConfirmLosses = 0x80,   // losing changes is confirmed even when the record equals its old copy
};

// Control flags: what ScreenSetWin was asked for, kept on the screen.
enum class ScreenCtlFlag : uint8_t {
  kNone = 0,
  kTextsOnly = 0x01,      // only string slot 38 is emptied; no control is made
  kStateFields = 0x04,    // a maintenance window enables its fields by record-position state
  kOpenFiles = 0x10,      // the window opened OPEN$ and puts the previous open files back at close
  kConfirmLosses = 0x80,  // losing changes is confirmed even when the record equals its old copy
};

// Window-record flags.
enum class WinRecFlag : uint16_t {
  kNone = 0,
  kLocked = 0x80,  // handlers cannot be installed and the action loop is bypassed
};

// Each space combines and tests only with itself.
#define VN_SCRFLAG_OPS(T, U)                                                                         \
  inline constexpr T operator|(T a, T b) { return static_cast<T>(static_cast<U>(a) | static_cast<U>(b)); } \
  inline constexpr T operator&(T a, T b) { return static_cast<T>(static_cast<U>(a) & static_cast<U>(b)); } \
  inline constexpr T operator~(T a) { return static_cast<T>(~static_cast<U>(a)); }                  \
  inline constexpr T& operator|=(T& a, T b) { return a = a | b; }                                      \
  inline constexpr T& operator&=(T& a, T b) { return a = a & b; }                                      \
  inline constexpr bool FlagHas(T flags, T bit) { return (static_cast<U>(flags) & static_cast<U>(bit)) != 0; } \
  inline constexpr U FlagBits(T flags) { return static_cast<U>(flags); }
VN_SCRFLAG_OPS(WinSpecFlag, uint8_t)
VN_SCRFLAG_OPS(ScreenCtlFlag, uint8_t)
VN_SCRFLAG_OPS(WinRecFlag, uint16_t)
#undef VN_SCRFLAG_OPS

}  // namespace rt
