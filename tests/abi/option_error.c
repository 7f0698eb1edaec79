/* SPDX-License-Identifier: MIT */
/* An object that merely defines one of the runtime's settings, errors not fatal. */
int __qx__option_error = 0;
