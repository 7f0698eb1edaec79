/* SPDX-License-Identifier: MIT */
/* Another library's unversioned object named EmptyString (8 bytes here, a pointer), as a
 * library of the system may have one. */
const char *EmptyString = "=";
