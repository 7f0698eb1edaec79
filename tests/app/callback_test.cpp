// SPDX-License-Identifier: MIT
// The GUI callback without a display: event name, codes against event pointers, and the
// bytes kept for every event type.
#include "qxrt.h"

#include <gdk/gdk.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sys/mman.h>

namespace {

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
  for (const auto &r : rows) {
    SCOPED_TRACE(r.type);
    // An event with a recognisable byte pattern; bytes past the kept count are poison.
    alignas(16) unsigned char event[128];
    for (std::size_t i = 0; i < sizeof event; ++i) event[i] = static_cast<unsigned char>(i);
    std::memcpy(event, &r.type, 4);
    __qx_gtk_callback(const_cast<char *>("window"), event, nullptr);
    EXPECT_EQ(std::memcmp(__qx__cad, event, r.bytes), 0);
  }
}

TEST(GuiCallback, JustBelowTheCodesIsAPointer) {
  // An event placed at 0xFFFFFFF0: its low 32 bits read as -16, outside the codes.
  void *area = mmap(reinterpret_cast<void *>(0xFFFF0000u), 0x20000, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  if (area == MAP_FAILED) GTEST_SKIP() << "that address is taken here";
  unsigned char *event = reinterpret_cast<unsigned char *>(0xFFFFFFF0u);
  const std::uint32_t type = GDK_CONFIGURE;
  std::memcpy(event, &type, 4);
  event[39] = 0x5A;
  __qx_gtk_callback(const_cast<char *>("window"), event, nullptr);
  EXPECT_EQ(std::memcmp(__qx__cad, event, 40), 0);
  munmap(area, 0x20000);
}

} // namespace
