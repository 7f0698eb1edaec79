// SPDX-License-Identifier: MIT
// The GUI callback without a display: event name, codes against event pointers, and the
// bytes kept for every event type.
#include "qxrt.h"

#include <gdk/gdk.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/mman.h>
#include <unistd.h>

namespace {

// The GUI globals as the program finds them, before any test touched them.
const bool cld_null_at_load = __qx__cld == nullptr;
const bool cad_null_at_load = __qx__cad == nullptr;

TEST(GuiCallback, GlobalsStartEmpty) {
  EXPECT_TRUE(cld_null_at_load);
  EXPECT_TRUE(cad_null_at_load);
}

void *as_arg(std::uintptr_t v) {
  return reinterpret_cast<void *>(v);
}

TEST(GuiCallback, CodesAreStoredAsFourBytes) {
  char name[] = "button";
  for (std::int32_t code = -15; code <= -1; ++code) {
    SCOPED_TRACE(code);
    const std::uintptr_t arg = static_cast<std::uint32_t>(code); // 0xFFFFFFF1 .. 0xFFFFFFFF
    EXPECT_EQ(__qx_gtk_callback(name, as_arg(arg), nullptr), TRUE);
    EXPECT_EQ(__qx__cld, name);
    std::int32_t stored;
    std::memcpy(&stored, __qx__cad, 4);
    EXPECT_EQ(stored, code);
  }
  EXPECT_EQ(*static_cast<std::int32_t *>(__qx__cad), -1);
}

TEST(GuiCallback, NullArgumentKeepsTheEventData) {
  std::int32_t code = -4;
  __qx_gtk_callback(const_cast<char *>("a"), as_arg(0xFFFFFFFC), nullptr);
  void *before = __qx__cad;
  EXPECT_EQ(__qx_gtk_callback(const_cast<char *>("b"), nullptr, nullptr), TRUE);
  EXPECT_STREQ(__qx__cld, "b");
  EXPECT_EQ(__qx__cad, before);
  EXPECT_EQ(std::memcmp(__qx__cad, &code, 4), 0);
}

TEST(GuiCallback, EventBytesByType) {
  const struct {
    std::uint32_t type;
    std::size_t bytes;
  } rows[] = {
      {GDK_DELETE, 24},          {GDK_EXPOSE, 56},        {GDK_DAMAGE, 56},
      {GDK_KEY_PRESS, 56},       {GDK_KEY_RELEASE, 56},   {GDK_BUTTON_PRESS, 80},
      {GDK_2BUTTON_PRESS, 80},   {GDK_3BUTTON_PRESS, 80}, {GDK_BUTTON_RELEASE, 80},
      {GDK_ENTER_NOTIFY, 88},    {GDK_LEAVE_NOTIFY, 88},  {GDK_CONFIGURE, 40},
      {GDK_PROPERTY_NOTIFY, 40}, {GDK_SCROLL, 96},        {GDK_SETTING, 32},
      {GDK_MOTION_NOTIFY, 24},   {GDK_FOCUS_CHANGE, 24},  {37, 24},
      {0xFFFFFFFFu, 24},
  };
  static_assert(sizeof(GdkEventAny) == 24 && sizeof(GdkEventButton) == 80 &&
                sizeof(GdkEventScroll) == 96 && sizeof(GdkEventCrossing) == 88);
  // Each event ends right at an unreadable page, so copying one byte too many faults, and
  // carries a byte pattern of its own row, so copying one byte too few leaves a mismatch.
  const long page = sysconf(_SC_PAGESIZE);
  auto *area = static_cast<unsigned char *>(
      mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(area, MAP_FAILED);
  ASSERT_EQ(mprotect(area + page, page, PROT_NONE), 0);
  unsigned row = 0;
  for (const auto &r : rows) {
    SCOPED_TRACE(r.type);
    ++row;
    unsigned char *event = area + page - r.bytes;
    for (std::size_t i = 0; i < r.bytes; ++i) event[i] = static_cast<unsigned char>(row * 37 + i);
    std::memcpy(event, &r.type, 4);
    __qx_gtk_callback(const_cast<char *>("window"), event, nullptr);
    EXPECT_EQ(std::memcmp(__qx__cad, event, r.bytes), 0);
#if defined(__GLIBC__)
    EXPECT_GE(malloc_usable_size(__qx__cad), r.bytes);
#endif
  }
  munmap(area, 2 * page);
}

// An event mapped at a fixed address, or nothing when that address is taken here (or the
// system cannot map without replacing: MAP_FIXED_NOREPLACE is Linux's).
unsigned char *event_at(std::uintptr_t address, std::size_t span) {
#if !defined(MAP_FIXED_NOREPLACE)
  (void)address;
  (void)span;
  return nullptr;
#else
  const std::uintptr_t start = address & ~std::uintptr_t{0xFFFF};
  void *area = mmap(reinterpret_cast<void *>(start), span, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  if (area == MAP_FAILED) return nullptr;
  if (area != reinterpret_cast<void *>(start)) { // a kernel that only took the hint
    munmap(area, span);
    return nullptr;
  }
  return reinterpret_cast<unsigned char *>(address);
#endif
}

TEST(GuiCallback, AnEventAboveFourGibibytesIsAPointer) {
  // Its low 32 bits read as -12, one of the codes; the whole address is a pointer all the same.
  constexpr std::uintptr_t address = (std::uintptr_t{1} << 32) + 0xFFFFFFF4u;
  unsigned char *event = event_at(address, 0x20000);
  if (event == nullptr) GTEST_SKIP() << "that address is taken here";
  const std::uint32_t type = GDK_SCROLL;
  std::memcpy(event, &type, 4);
  for (int i = 4; i < 96; ++i) event[i] = static_cast<unsigned char>(0xA0 + i);
  __qx_gtk_callback(const_cast<char *>("window"), event, nullptr);
  EXPECT_EQ(std::memcmp(__qx__cad, event, 96), 0);
  munmap(event - (address & 0xFFFF), 0x20000);
}

TEST(GuiCallback, JustBelowTheCodesIsAPointer) {
  // An event placed at 0xFFFFFFF0: its low 32 bits read as -16, outside the codes.
  unsigned char *event = event_at(0xFFFFFFF0u, 0x20000);
  if (event == nullptr) GTEST_SKIP() << "that address is taken here";
  const std::uint32_t type = GDK_CONFIGURE;
  std::memcpy(event, &type, 4);
  event[39] = 0x5A;
  __qx_gtk_callback(const_cast<char *>("window"), event, nullptr);
  EXPECT_EQ(std::memcmp(__qx__cad, event, 40), 0);
  munmap(event - 0xFFF0, 0x20000);
}

} // namespace
