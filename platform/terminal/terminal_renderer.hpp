#pragma once
// The screen model on a real terminal, driven by terminfo.
//
// Only ncursesw's terminfo layer is used (setupterm, tigetstr, tigetnum,
// tigetflag, tiparm); the renderer here is our own. The curses screen layer
// (initscr/newterm, refresh, endwin) switches to the alternate screen and
// clears it, and takes the screen back when the program ends; this program
// draws on the normal screen and leaves its last frame visible. It also keeps
// its own 80x25 model already, so a second virtual screen would only repeat it.
//
// What goes to the terminal, by terminfo capability:
//   cup, home, cr, cuf1, cub1, cuu1, cud1, cuf, cub, cuu, cud, hpa, vpa
//                    cursor moves (only where the next cell to draw is not
//                    under the cursor already), each the cheapest of: an
//                    address (the plain ANSI CSI row ; column H written
//                    without tiparm, CursorAddressing in terminal_caps.hpp,
//                    with its parameters of 1 left out where qodem reads
//                    it so too: CSI H, CSI row H, never an empty row
//                    before a column), or from the cursor (or from column 1
//                    after cr) a move up or down (cud1 only where it is not
//                    a line feed, or from column 1: the line may send a
//                    line feed as CR LF), then left or right, or the cells
//                    between sent again as they are where that is shorter.
//                    After the last column the cursor waits to wrap, so
//                    only cr or an address leads on from there
//   clear, el        an erase where it fills with the frame's background
//                    (bce, or no background set at all) on a terminal of
//                    the screen's size: before a full redraw, for a change
//                    of screen where the clear and the new characters are
//                    shorter than the changes, and el from a run of blanks
//                    where that row is then shorter. Without bce the first
//                    frame clears and sends every cell
//   sgr0, bold, blink, setaf, setab
//                    colours: the sixteen text-mode colours as ANSI colours
//                    (blue 1 -> 4, cyan 3 -> 6, red 4 -> 1, brown 6 -> 3),
//                    the bright half as setaf 8-15 where colors >= 16, as
//                    bold with setaf 0-7 otherwise; blink where the terminal
//                    has it; the background always set, so the screen is
//                    black on a light terminal too; each colour's setaf and
//                    setab is filled in once per renderer, when first sent;
//                    the shorter of the change from the attributes in force
//                    (nothing can go off without sgr0) and sgr0 with what is
//                    wanted, the plain CSI ... m parts joined into one
//                    sequence (CSI 0 ; 1 ; 36 ; 40 m)
//   smacs, rmacs, enacs, acsc
//                    line drawing, only without a UTF-8 locale
//   rmam, smam       around the bottom-right cell on a terminal that scrolls
//                    when it is written (am without xenl)
//   civis, cnorm, cvvis, Ss
//                    the cursor: hidden; the line editor's underline and half
//                    block as DECSCUSR 4 (steady underline) and 2 (steady
//                    block, the nearest a terminal offers to a half block)
//                    through Ss (or CSI n SP q where the terminal is known to
//                    take it, terminal_profile.hpp); back to the normal
//                    cursor and at the end with the style the terminal had at
//                    start (caps.ownCursorStyle), not Se, which on xterm is a
//                    steady block whatever the user had. The cursor is shown
//                    with cnorm's CSI ? 25 h alone unless more of cnorm is
//                    owed: xterm's cnorm also stops it blinking (CSI ? 12 l).
//                    The Linux console has no Ss but its own cursor sizes
//                    (CSI ? 2 c, CSI ? 4 c), reset by its cnorm (CSI ? 0 c),
//                    which also undoes its civis (CSI ? 1 c); other terminals
//                    show their own cursor (cvvis for the half block, undone
//                    by cnorm)
//   bel              the bell
//   ed (or el, ech, blanks)
//                    in the restore: the cursor is given back at the start
//                    of a line of its own (CR LF unless it stands at column 1
//                    of a row that shows nothing), that row and the rest of
//                    the screen below erased in the terminal's own colours
//
// ncurses' own cursor optimiser (mvcur) is not used: it lives in the curses
// library beyond terminfo, takes its costs from a screen set up by newterm
// (and its moves by overwriting from that screen's copy of the terminal),
// and writes to that screen's output itself rather than into a frame's
// bytes; the door has no terminfo entry at all. So the cost model is this
// renderer's, the same for the terminfo capabilities and the door's fixed
// ANSI-BBS ones.
//
// The cell under a shown cursor is always sent with its own attributes,
// blank or not (a blank elsewhere keeps the foreground in force, which
// cannot be seen; an erased blank counts as sent with its own attributes
// only where the erase takes the attributes in force, as a BBS client's
// does): konsole draws the cursor in that foreground, mlterm its
// block, the colour the next typed character takes. (rxvt-unicode's cursors
// and mlterm's underline take the user's colours, whatever the cell's.)
//
// And around the run, smkx (keypad-transmit mode, in which the keys send
// what the entry lists) and the key mode's bytes of the capabilities (their
// profile, terminal_profile.hpp, has them): switched on at start (and again
// after a stop) by the display, switched off (rmkx) with the rest of the
// restore.
//
// The glyph of each byte comes from a GlyphSet (terminal_glyphs.hpp).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/display.hpp"
#include "platform/terminal/terminal_caps.hpp"
#include "platform/terminal/terminal_glyphs.hpp"
#include "platform/terminal/terminal_session.hpp"

namespace crform::platform {

// Turns frames into terminal bytes, remembering what the terminal shows so
// that the next frame sends only the cells that changed.
class TerminalRenderer {
 public:
  TerminalRenderer(TerminalCapabilities caps, GlyphSet glyphs);

  // The bytes that make a terminal of this size show the frame. A terminal
  // smaller than 80x25 gets a message asking for a larger one instead; once
  // it is large enough, the whole screen is drawn again.
  std::string render(const Frame& frame, TerminalSize size);

  // The next frame is drawn in full (the terminal's content is unknown).
  void invalidate() {
    valid_ = false;
    messageShownFor_.reset();
  }

  // As invalidate(), and the cursor's visibility and shape and the line
  // drawing set are sent again too: the terminal was given away meanwhile
  // (a stop for job control) and may have been changed in any way.
  void forget() {
    invalidate();
    shape_.reset();
    shown_.pen.lineDrawingEnabled = false;
  }

  // The capabilities from now on (the start query's answers decide the
  // cursor's style and the key mode after the first frames): what the
  // terminal shows stays as sent, and the next frame changes from there.
  // Where the new ones would send the cells differently, the next frame is
  // drawn whole.
  void setCapabilities(TerminalCapabilities caps);

  // True when the last size given was large enough for the screen.
  bool fits() const { return fits_; }

  // Attributes off, the cursor at the start of a line of its own in the
  // terminal's own colours, the keypad back in local mode, the terminal's
  // own cursor back, the key mode off: written when the terminal is given
  // back, on every way out (and before a stop for job control).
  std::string restoreSequence() const;

  std::string bellSequence() const { return caps_.bell.empty() ? "\a" : caps_.bell; }

  // The lines of the message a terminal of this size gets instead of the
  // screen, each at most its width.
  static std::vector<std::string> tooSmallMessage(TerminalSize size);

  static bool fitsScreen(TerminalSize size) {
    return size.rows >= ScreenGrid::rows && size.columns >= ScreenGrid::columns;
  }

 private:
  struct Attributes {
    bool bold = false, blink = false;
    int foreground = -1, background = -1;  // terminal colour numbers; -1 unknown
    friend bool operator==(const Attributes&, const Attributes&) = default;
  };

  static bool hasColour(const TerminalCapabilities& caps);
  // Everything the renderer keeps of caps_: the cursor addressing, the
  // parameterised moves, sgr0's split around its reset, the colour
  // sequences filled in so far (none), foregroundAttributes_, blinks_ and
  // setsBackground_.
  void deriveFromCapabilities();
  Attributes attributesFor(const Cell& cell) const;
  void resetAttributes(std::string& out);
  void setAttributes(std::string& out, const Attributes& want);
  std::string attributeChange(const Attributes& from, const Attributes& want, bool reset);
  void moveTo(std::string& out, int row, int column, const Frame& frame);
  bool moveDown(std::string& out, int from, int to, int column) const;
  int resendCost(const Frame& frame, int row, int from, int to) const;
  void resend(std::string& out, const Frame& frame, int row, int from, int to);
  void putGlyph(std::string& out, std::uint8_t byte);
  void lineDrawing(std::string& out, bool on);
  bool erasesToItsBackground(TerminalSize size) const;
  void clearScreen(std::string& out, const Frame& frame);
  void drawCells(std::string& out, const Frame& frame, TerminalSize size);
  void drawChanges(std::string& out, const Frame& frame, TerminalSize size);
  // Stops once out holds budget bytes (a way already longer than another).
  void drawRow(std::string& out, const Frame& frame, TerminalSize size, int row, int eraseFrom,
               std::size_t budget);
  void drawCell(std::string& out, const Frame& frame, TerminalSize size, int row, int column);
  void eraseLine(std::string& out, const Frame& frame, int row, int column);
  bool needsDrawing(const Frame& frame, std::size_t i) const;
  void drawMessage(std::string& out, TerminalSize size);
  void setCursor(std::string& out, const Frame& frame);
  void hideCursor(std::string& out);
  std::string cursorShown() const;
  std::string freshLine() const;

  // setaf or setab filled in for each colour the first time it is sent and
  // kept for the frames after: tiparm runs its interpreter once per colour,
  // not once per colour change.
  template <std::size_t N>
  class ColourSequences {
   public:
    const std::string& get(const std::string& capability, int colour) {
      std::optional<std::string>& s = sequences_.at(static_cast<std::size_t>(colour));
      if (!s) s = withParameters(capability, colour);
      return *s;
    }

   private:
    std::array<std::optional<std::string>, N> sequences_;
  };

  TerminalCapabilities caps_;
  CursorAddressing cursorAddressing_;
  SequenceWithParameter parmRight_, parmLeft_, parmUp_, parmDown_;
  SequenceWithParameter columnAddress_, rowAddress_;
  // sgr0 around its CSI m, where it has one: a reset with colours is then
  // one sequence, head 0;parameters m tail.
  std::optional<std::pair<std::string, std::string>> resetAround_;
  ColourSequences<16> foregrounds_;  // the ANSI colours 0-15
  ColourSequences<8> backgrounds_;   // 0-7
  GlyphSet glyphs_;
  // How each cell's attributes are sent: the sixteen foregrounds (as an
  // ANSI colour, with bold for the bright half where the terminal has only
  // eight), whether blink is, whether the background is set.
  std::array<Attributes, 16> foregroundAttributes_{};
  bool blinks_ = false;
  bool setsBackground_ = false;

  // What the terminal shows, as far as this renderer has told it.
  struct Shown {
    ScreenGrid::Cells cells{};
    // Whether each cell was sent with its own attributes (a blank may have
    // kept the foreground in force instead).
    std::array<bool, std::tuple_size_v<ScreenGrid::Cells>> exact{};
    // Where the terminal's cursor is and what it draws with: all that
    // drawing changes besides the cells.
    struct Pen {
      int row = 0, column = 0;  // the terminal's cursor; 0 when not known
      // The cursor waits in the last column of row: where it goes next
      // depends on the terminal, but a carriage return takes it to column 1.
      bool pending = false;
      std::optional<Attributes> attributes;
      bool lineDrawingOn = false;
      bool lineDrawingEnabled = false;
    };
    Pen pen;
  };
  Shown shown_;
  // The frame being drawn: its cell under a shown cursor (none when
  // hidden), whether its bottom-right cell scrolls the terminal, and
  // whether no cell of the terminal is known (after a clear that does not
  // fill with the frame's background).
  std::size_t cursorCell_ = 0;
  bool cornerScrolls_ = false;
  bool canGuardCorner_ = false;
  bool cellsUnknown_ = false;
  bool valid_ = false;
  bool fits_ = true;
  TerminalSize size_{};
  std::optional<TerminalSize> messageShownFor_;
  std::optional<CursorShape> shape_;
  // What the terminal's cursor owes the user's: cnorm in full (civis or
  // cvvis changed more than whether it shows, or the Linux console's cursor
  // size was set), and Ss with the own style (another style was set).
  bool cnormOwed_ = false;
  bool styleOwed_ = false;
};

}  // namespace crform::platform
