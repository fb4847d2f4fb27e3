/* The yardstick for the time to the first screen: a C program that draws a
 * full 80x25 screen like crform's title (every cell painted on a black
 * background, the title's two lines of text) with one write, then waits for
 * a line on standard input and ends. No terminfo, no locale, no threads. */

#include <stdio.h>
#include <string.h>
#include <unistd.h>

static void putRow(char** at, int row, const char* text) {
  char line[81];
  memset(line, ' ', 80);
  line[80] = '\0';
  if (text != NULL) memcpy(line + (80 - strlen(text)) / 2, text, strlen(text));
  *at += sprintf(*at, "\x1b[%d;1H%s", row, line);
}

int main(void) {
  static char screen[4096];
  char* at = screen;
  at += sprintf(at, "\x1b[?25l\x1b[0;37;40m\x1b[H\x1b[2J");
  for (int row = 1; row <= 25; ++row) {
    const char* text = NULL;
    if (row == 12) text = "QUiCKSAND COURiER APPLiCATiON";
    if (row == 23) text = "Press Any Key";
    putRow(&at, row, text);
  }
  at += sprintf(at, "\x1b[?25h");
  if (write(STDOUT_FILENO, screen, (size_t)(at - screen)) != at - screen) return 1;
  char c;
  while (read(STDIN_FILENO, &c, 1) == 1 && c != '\n') {
  }
  return 0;
}
