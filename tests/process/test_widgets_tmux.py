"""The widget classes in a real terminal (tmux, 80x24): a script shows a window, keys and clicks
go in, and the actors log to a file that is read after the window closed."""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from tmux_pane import TmuxPane

TUL = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else "build/tul")


class Widgets(TmuxPane, unittest.TestCase):
    def setUp(self):
        if not shutil.which("tmux"):
            self.skipTest("no tmux")
        self.home = tempfile.mkdtemp()
        self.socket = os.path.join(self.home, "tmux")

    def tearDown(self):
        super().tearDown()
        shutil.rmtree(self.home, ignore_errors=True)

    def run_script(self, body, wait_for):
        """Starts a script whose `log` appends a molded value to log.txt; the window is shown
        once `wait_for` is on the screen."""
        script = os.path.join(self.home, "s.tul")
        with open(script, "w") as f:
            f.write("Tul []\nlog: func [v] [write/append %log.txt append mold :v newline]\n")
            f.write(body + "\nwrite/append %log.txt \"end^/\"\nquit\n")
        self.tmux("new-session", "-d", "-x", "80", "-y", "24", "-c", self.home,
                  "env HOME=%s %s s.tul; sleep 30" % (self.home, TUL))
        self.wait_for(wait_for)

    def log(self, timeout=10):
        path = os.path.join(self.home, "log.txt")
        end = time.time() + timeout
        while time.time() < end:
            if os.path.exists(path) and self.ended(path):
                with open(path) as f:
                    return f.read().splitlines()[:-1]
            time.sleep(0.05)
        self.fail("the script did not end:\n" + self.screen())

    @staticmethod
    def ended(path):
        with open(path) as f:
            return f.read().endswith("end\n")

    def settle(self):
        time.sleep(0.25)  # a frame or more

    def click(self, text, offset):
        """Left press and release on the cell `offset` columns right of `text` on the screen."""
        for row, line in enumerate(self.screen().splitlines()):
            col = line.find(text)
            if col >= 0:
                at = "%d;%d" % (col + offset + 1, row + 1)
                self.tmux("send-keys", "-l", "\x1b[<0;%sM\x1b[<0;%sm" % (at, at))
                self.settle()
                return
        self.fail("not on the screen: %r" % text)

    def test_field_keeps_its_width_and_edits_at_the_caret(self):
        self.run_script('view [text "go" f: field 10 "" on-key [log face/text] on-change [log "change"]]'
                        ' log f/text', "go")
        self.keys("abcdefghijkl")
        self.settle()
        self.keys("BSpace", "z")
        self.settle()
        self.keys("Escape")
        lines = self.log()
        self.assertEqual(lines[:2], ['""', '"a"'])  # the text before each key
        self.assertEqual(lines[-1], '"abcdefghiz"')
        self.assertNotIn('"change"', lines)

    def test_click_moves_the_caret_and_a_cleared_field_takes_keys_again(self):
        self.run_script('system/view/platform/mouse-event?: true\n'
                        'view [f: field 10 "abcdef" b: button "clear" [clear f/text]] log f/text',
                        "abcdef")
        self.click("abcdef", 3)
        self.keys("X")
        self.settle()
        self.assertIn("abcXdef", self.screen())
        # Fill the field, let the script clear it: keys are taken again from the start.
        self.keys("1234")
        self.settle()
        self.click("clear", 1)
        self.keys("Tab")  # back to the field
        self.keys("xy")
        self.settle()
        self.keys("Escape")
        self.assertEqual(self.log()[-1], '"xy"')

    def test_a_reaction_that_changes_the_text_during_an_edit_puts_the_caret_at_its_end(self):
        # f's reaction replaces the text on its third character; g's shortens it in place on
        # its fourth. Further keys then edit at the end of the text the face holds.
        self.run_script('view [text "go" f: field 20 react [if 3 = length? f/text [f/text: copy "x"]]'
                        ' g: field 20 react [if 4 = length? g/text [remove g/text]]]'
                        ' log f/text log g/text', "go")
        self.keys("abc")
        self.settle()
        self.keys("d")
        self.settle()
        self.keys("BSpace", "BSpace", "e")
        self.settle()
        self.keys("Tab", "abcd")
        self.settle()
        self.keys("BSpace", "X")
        self.settle()
        self.keys("Escape")
        self.assertEqual(self.log(), ['"e"', '"bcX"'])

    def test_button_clicks_once_for_space_and_enter_and_shows_its_focus(self):
        self.run_script('view [b: button "Go" [log "click"] field 5]', "Go")
        self.assertIn("\x1b[7mGo", self.tmux("capture-pane", "-p", "-e"))
        self.keys("Space")
        self.settle()
        self.keys("Enter")
        self.settle()
        self.keys("Escape")
        self.assertEqual(self.log(), ['"click"', '"click"'])

    def test_text_list_moves_scrolls_and_stops_at_its_end(self):
        self.run_script('view [t: text-list 10x3 data ["a" "b" "c" "d" "e"]'
                        ' on-select [log reduce [\'select event/picked]]'
                        ' on-change [log reduce [\'change event/picked]]] log t/selected', " a")
        self.assertIn("\x1b[7ma", self.tmux("capture-pane", "-p", "-e"))
        for _ in range(5):
            self.keys("Down")
            self.settle()
        screen = self.screen()
        self.assertNotIn(" a ", screen.splitlines()[1] if len(screen.splitlines()) > 1 else "")
        self.assertIn("\x1b[7me", self.tmux("capture-pane", "-p", "-e"))
        self.keys("Escape")
        self.assertEqual(self.log(), ["[select 2]", "[change 2]", "[select 3]", "[change 3]",
                                      "[select 4]", "[change 4]", "[select 5]", "[change 5]", "5"])

    def test_text_list_click_selects_the_row_and_nothing_below_the_last_item(self):
        self.run_script('system/view/platform/mouse-event?: true\n'
                        'view [t: text-list 10x5 data ["a" "b" "c"] on-change [log event/picked]]'
                        ' log t/selected', " a")
        self.click("b", 0)
        lines = self.screen().splitlines()
        row = next(i for i, l in enumerate(lines) if "c" in l and "untitled" not in l)
        at = "%d;%d" % (3, row + 3)  # two rows below the last item
        self.tmux("send-keys", "-l", "\x1b[<0;%sM\x1b[<0;%sm" % (at, at))
        self.settle()
        self.keys("Escape")
        self.assertEqual(self.log(), ["2", "2"])

    def test_check_and_radios(self):
        self.run_script('view [c: check "x" on-change [log reduce [\'check face/data]]'
                        ' r1: radio "a" data true r2: radio "b" on-change [log \'b]]'
                        ' log reduce [c/data r1/data r2/data]', "☐ x")
        self.keys("Space")
        self.wait_for("🞕 x")
        self.keys("Tab", "Tab", "Space")
        self.wait_for("◉ b")
        self.assertIn("○ a", self.screen())
        self.keys("Escape")
        self.assertEqual(self.log(), ["[check true]", "b", "[true false true]"])

    def test_radio_click_changes_once(self):
        self.run_script('system/view/platform/mouse-event?: true\n'
                        'view [r1: radio "a" data true r2: radio "b" on-change [log \'b]]', "○ b")
        self.click("○ b", 0)
        self.wait_for("◉ b")
        self.assertIn("○ a", self.screen())
        self.keys("Escape")
        self.assertEqual(self.log(), ["b"])

    def test_a_loose_face_follows_the_mouse_by_jumps_and_by_single_cells(self):
        self.run_script('system/view/platform/mouse-event?: true\n'
                        'view [size 40x8 b: base 6x2 loose on-drop [log face/offset] button "x" [unview]]',
                        "x")
        # The base sits at 1x1 in the window, on the button's row.
        row = next(i for i, l in enumerate(self.screen().splitlines()) if "x" in l) + 1

        def mouse(*reports):
            for b, col, end in reports:
                self.tmux("send-keys", "-l", "\x1b[<%d;%d;%d%s" % (b, col, row, end))
                self.settle()

        # Out of the face in one jump: that move only says the pointer left; the next one drags.
        mouse((0, 3, "M"), (32, 15, "M"), (32, 16, "M"), (0, 16, "m"))
        # One cell at a time, from inside the face where it now lies.
        mouse((0, 16, "M"), (32, 17, "M"), (32, 18, "M"), (0, 18, "m"))
        self.keys("Escape")
        self.assertEqual(self.log(), ["14x1", "16x1"])

    def test_group_box_frame(self):
        self.run_script('view [group-box "Box" 20x5 [text "in"]'
                        ' group-box 6x3 options [border-corners: round]]', "Box")
        lines = self.screen().splitlines()
        top = next(i for i, l in enumerate(lines) if "┌Box" in l)
        col = lines[top].index("┌")
        self.assertEqual(lines[top][col:col + 20], "┌Box" + "─" * 15 + "┐")
        self.assertEqual(lines[top + 4][col:col + 20], "└" + "─" * 18 + "┘")
        self.assertEqual(lines[top + 1][col + 1:col + 3], "in")  # column 2 of row 2
        self.assertIn("╭────╮", lines[top])
        self.assertIn("╰────╯", lines[top + 2])
        self.keys("Escape")
        self.log()

    def folder(self):
        """A folder of sub/ and a.txt under the home folder, where the scripts run."""
        os.makedirs(os.path.join(self.home, "sub"))
        open(os.path.join(self.home, "a.txt"), "w").close()

    def test_file_requester_lists_navigates_and_answers(self):
        self.folder()
        self.run_script('log request-file', "Please choose a file:")
        screen = self.screen()
        for text in (" Folders ", " Files ", " Open ", "../", "sub/", "a.txt", " Cancel"):
            self.assertIn(text, screen)
        self.keys("Enter")  # on ../: the parent is listed
        parent = os.path.dirname(self.home) + "/"
        end = time.time() + 10
        while parent not in [line.strip() for line in self.screen().splitlines()]:
            self.assertLess(time.time(), end, self.screen())
            time.sleep(0.05)
        self.keys("Tab", "Tab", "Tab", "Tab")  # files, field, Open, Cancel
        self.keys("Enter")
        self.assertEqual(self.log(), ["none"])

    def test_file_requester_lists_the_files_its_filter_keeps(self):
        self.folder()
        self.run_script('log request-file/filter ["Text" "*.txt"]', " Files ")
        screen = self.screen()
        self.assertIn("a.txt", screen)
        self.assertNotIn("s.tul", screen)
        self.keys("Escape")
        self.log()

    def test_file_requester_saves_under_the_name_given(self):
        self.folder()
        self.run_script('log request-file/save/file "b.txt" log what-dir', " Save ")
        self.keys("Tab", "Tab", "Tab", "Enter")
        lines = self.log()
        self.assertEqual(lines[0], lines[1] + "b.txt")

    def test_file_requester_shows_names_escaped_and_answers_the_real_name(self):
        folder = os.path.join(self.home.encode(), b"pick")
        os.mkdir(folder)
        open(os.path.join(folder, b"a\x1b[31mred.txt"), "w").close()
        os.mkdir(os.path.join(folder, b"d\x1b[32mgreen"))
        self.run_script('change-dir %pick/ r: request-file change-dir %../ log r', " Files ")
        screen = self.screen()
        self.assertIn("a^[[31mred.txt", screen)
        self.assertIn("d^[[32mgreen/", screen)
        # no colour of a name reaches the terminal, nor carries over to what follows
        coloured = self.tmux("capture-pane", "-p", "-e")
        self.assertNotIn("\x1b[31m", coloured)
        self.assertNotIn("\x1b[32m", coloured)
        self.keys("Tab", "Enter")  # the files list; the name picked
        end = time.time() + 10
        while not any("Selected:" in l and "a^[[31mred.txt" in l for l in self.screen().splitlines()):
            self.assertLess(time.time(), end, self.screen())
            time.sleep(0.05)
        self.keys("Tab", "Tab", "Enter")  # field, Open
        self.assertTrue(self.log()[0].endswith('/pick/a^(1B)[31mred.txt"'), self.log())

    def wait_for_line(self, *texts):
        """Waits until one line of the screen holds every one of `texts`."""
        end = time.time() + 10
        while not any(all(t in l for t in texts) for l in self.screen().splitlines()):
            self.assertLess(time.time(), end, self.screen())
            time.sleep(0.05)

    def test_file_requester_goes_into_a_folder_and_lists_its_files(self):
        os.makedirs(os.path.join(self.home, "pick", "sub"))
        open(os.path.join(self.home, "pick", "a.txt"), "w").close()
        open(os.path.join(self.home, "pick", "sub", "b.txt"), "w").close()
        self.run_script('change-dir %pick/ r: request-file change-dir %../ log r', " Files ")
        self.keys("Down", "Enter")  # sub/
        self.wait_for_line("b.txt")
        self.assertIn("/pick/sub", self.screen())
        self.assertNotIn("a.txt", self.screen())
        self.keys("Tab", "Enter")  # the files list; b.txt picked
        self.wait_for_line("Selected:", "b.txt")
        self.keys("Tab", "Tab", "Enter")  # field, Open
        self.assertTrue(self.log()[0].endswith("/pick/sub/b.txt"), self.log())

    def test_folder_requester_shows_the_folder_reached_escaped(self):
        os.makedirs(os.path.join(self.home.encode(), b"pick", b"d\x1b[32mgreen"))
        self.run_script('change-dir %pick/ r: request-dir change-dir %../ log r', " OK ")
        self.keys("Down", "Enter")  # the folder
        self.wait_for_line("Selected:", "/pick/d^[[32mgreen")
        self.assertNotIn("\x1b[32m", self.tmux("capture-pane", "-p", "-e"))
        self.keys("Tab", "Tab", "Enter")  # field, OK
        self.assertTrue(self.log()[0].endswith('/pick/d^(1B)[32mgreen/"'), self.log())

    def test_folder_requester_answers_the_folder_reached(self):
        self.folder()
        self.run_script('log request-dir log what-dir', " OK ")
        self.keys("Enter")  # on ../
        self.settle()
        self.keys("Tab", "Tab", "Enter")  # field, OK
        lines = self.log()
        self.assertEqual(lines[0], lines[1].rsplit("/", 2)[0] + "/")

    def test_color_requester_answers_its_colour_or_none(self):
        for keys, typed, answer in ((["Enter"], "", "255.0.0"), (["Escape"], "", "none"),
                                    (["Tab"] * 9 + ["BSpace"] * 20, "#00FF00", "0.255.0")):
            with self.subTest(answer=answer):
                self.tearDown()
                self.setUp()
                self.run_script('log request-color/color 255.0.0', "#FF0000")
                self.keys(*keys)
                if typed:
                    self.tmux("send-keys", "-l", typed)
                self.settle()
                self.keys("Enter")  # the first entry's colour, or nothing once closed
                self.assertEqual(self.log()[0], answer)

    def test_alert_fits_and_closes_on_each_key(self):
        for key in ("Enter", "Escape", "Space"):
            with self.subTest(key=key):
                self.tearDown()
                self.setUp()
                self.run_script('alert "Saved" log "after"', "Saved")
                screen = self.screen()
                self.assertIn("OK", screen)
                self.assertTrue(all(len(line) <= 80 for line in screen.splitlines()))
                self.keys(key)
                self.assertEqual(self.log(), ['"after"'])

    def test_alert_closes_on_a_click_and_wraps_a_long_message(self):
        self.run_script('system/view/platform/mouse-event?: true\n'
                        'alert append/dup copy "" "word " 30 log "after"', "OK")
        screen = self.screen()
        self.assertTrue(all(len(line) <= 80 for line in screen.splitlines()))
        self.assertGreaterEqual(sum("word" in line for line in screen.splitlines()), 2)
        self.click("OK", 0)
        self.assertEqual(self.log(), ['"after"'])


if __name__ == "__main__":
    unittest.main()
