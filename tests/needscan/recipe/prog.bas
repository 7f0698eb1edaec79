' The groups of LEFT$( and TIMER; nothing of this comment's SORT or of the string's MID$(
t = TIMER
PRINT LEFT$(a$, 2), "MID$( in a string"
