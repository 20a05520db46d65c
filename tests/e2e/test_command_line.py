"""The command line for unattended displays: options read before any display, --go, --screen,
and the manual page that lists the same options as --help."""
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from checks import BoardChecks  # noqa: E402
from xsession import LineReader, XSession  # noqa: E402

NO_DISPLAY = ("velquarin-control-board: no display to connect to (DISPLAY and WAYLAND_DISPLAY are unset or "
              "unreachable); start it inside a desktop session, or on a Linux console with --console\n")


def options_in(text):
    """The options a help text or a rendered manual page lists, each at the start of a line."""
    found = set()
    for short, long in re.findall(r"(?m)^\s+(?:(-\w), )?(--[\w-]+)", text):
        found |= {short, long} - {""}
    return found


class CommandLine(BoardChecks, unittest.TestCase):
    def run_without_display(self, *arguments, env=None, cwd=None):
        unset = ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR")
        env = dict({k: v for k, v in os.environ.items() if k not in unset}, **(env or {}))
        return subprocess.run([self.BINARY, *arguments], env=env, capture_output=True, text=True, timeout=20, cwd=cwd)

    def test_without_a_display(self):
        result = self.run_without_display("--help")
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        self.assertTrue(result.stdout.startswith("Usage: velquarin-control-board [OPTION]..."), result.stdout)
        self.assertEqual(options_in(result.stdout), {"-h", "--help", "-v", "--version", "--go", "--screen",
                                                   "--console", "--seed", "--rotate", "--name", "--osc", "--mqtt", "--mqtt-ca",
                                                   "--mqtt-credentials"})
        # Libraries come from the system's folders, never from the current one: a folder holding
        # files named like them (here broken ones) changes nothing.
        folder = tempfile.mkdtemp(prefix="vq-libraries-")
        self.addCleanup(shutil.rmtree, folder)
        for name in ("libQt6Core.so.6", "libc.so.6"):
            open(os.path.join(folder, name), "w").close()
        for option, cwd in (("-v", None), ("--version", folder)):
            result = self.run_without_display(option, cwd=cwd)
            self.assertEqual((result.returncode, result.stdout, result.stderr),
                             (0, "velquarin-control-board 1.1.0\n", ""))
        for arguments, problem in ((["--bogus"], "unknown option '--bogus'"),
                                   (["--screen"], "missing value after '--screen'"),
                                   (["--go=1"], "unexpected value after '--go'"),
                                   (["--screen="], "'--screen' needs"), (["--screen", "--go"], "'--screen' needs"),
                                   (["--go", "extra"], "unexpected argument 'extra'"),
                                   (["--seed"], "missing value after '--seed'"),
                                   (["--seed", "x1"], "'--seed' needs a number from 0 to 4294967295, not 'x1'"),
                                   (["--seed=-1"], "not '-1'"), (["--seed", "4294967296"], "not '4294967296'"),
                                   (["--seed="], "not ''"), (["--seed", "+7"], "not '+7'"),
                                   (["--seed=1", "--seed", "1"], "'--seed' is given twice"),
                                   (["--rotate", "45"], "'--rotate' takes 0, 90, 180 or 270, not '45'"),
                                   (["--rotate=-90"], "not '-90'"), (["--rotate", "090"], "not '090'"),
                                   (["--name", "stage.left"], "'--name' takes letters, digits, - and _ (at most "
                                                              "63), not 'stage.left'"),
                                   (["--name", "x" * 64], "not '%s'" % ("x" * 64)),
                                   (["--name=a", "--name", "b"], "'--name' is given twice"),
                                   (["--osc", "0"], "'--osc' needs a port"), (["--osc=65536"], "not '65536'"),
                                   (["--osc", "::1:9000"], "not '::1:9000'"), (["--osc", "1.2.3.4:"], "not"),
                                   (["--osc", "9000", "--osc", "9001"], "'--osc' is given twice"),
                                   (["--mqtt", "http://host/t"], "'--mqtt' needs an address such as"),
                                   (["--mqtt", "mqtt://host"], "needs one topic"),
                                   (["--mqtt", "mqtt://host/a/#"], "without + or #"),
                                   (["--mqtt", "mqtt://host:0/t"], "port from 1 to 65535"),
                                   (["--mqtt", "mqtt://[::1/t"], "host name or address"),
                                   (["--mqtt", "mqtt://me:secret@host/t"], "--mqtt-credentials"),
                                   (["--mqtt-ca", "ca.pem"], "'--mqtt-ca' goes with --mqtt"),
                                   (["--mqtt", "mqtt://h/t", "--mqtt-ca", "ca.pem"], "with an mqtts:// address"),
                                   (["--mqtt-credentials", "f"], "goes with --mqtt"),
                                   (["--", "--go"], "unexpected argument '--go'"),
                                   (["\x1b]0;title\x07\x1b[2J"], "unexpected argument '\\x1B]0;title\\x07\\x1B[2J'"),
                                   (["--\x1b[31m"], "unknown option '--\\x1B[31m'"),
                                   (["a\u202eb\u2066\x85\\\udcff\udce2\udc82z"],
                                    "unexpected argument 'a\\u202Eb\\u2066\\u0085\\\\\\xFF\\xE2\\x82z'")):
            result = self.run_without_display(*arguments)
            self.assertEqual(result.returncode, 64, arguments)
            self.assertEqual(result.stdout, "")
            self.assertNotIn("secret", result.stderr)
            self.assertRegex(result.stderr, r"\Avelquarin-control-board: .*%s.*--help'\n\Z" % re.escape(problem))
        # What the line asks for that cannot be had, before any display is looked for.
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as taken:
            taken.bind(("127.0.0.1", 0))
            port = taken.getsockname()[1]
            folder = tempfile.mkdtemp(prefix="vq-credentials-")
            self.addCleanup(shutil.rmtree, folder)
            unreadable, credentials = os.path.join(folder, "none"), os.path.join(folder, "credentials")
            fifo, text, latin = (os.path.join(folder, name) for name in ("fifo", "text", "latin"))
            os.mkfifo(fifo, 0o600)
            with open(os.open(text, os.O_CREAT | os.O_WRONLY, 0o600), "w") as file:
                file.write("not a certificate\n")
            with open(os.open(latin, os.O_CREAT | os.O_WRONLY, 0o600), "wb") as file:
                file.write(b"r\xe9gie:secret\n")
            with open(os.open(credentials, os.O_CREAT | os.O_WRONLY, 0o600), "w") as file:
                file.write("board:secret\n")
            for arguments, line in (
                    (["--osc", str(port)], "cannot listen for OSC on 127.0.0.1:%d: the port is in use" % port),
                    (["--mqtt", "mqtts://h/t", "--mqtt-ca", unreadable],
                     "cannot read the certificate authority in '%s'" % unreadable),
                    (["--mqtt", "mqtt://h/t", "--mqtt-credentials", unreadable],
                     "cannot read the MQTT credentials in '%s'" % unreadable),
                    (["--mqtt", "mqtt://h/t", "--mqtt-credentials", fifo],  # at once: nothing writes to it
                     "cannot read the MQTT credentials in '%s': not a regular file" % fifo),
                    (["--mqtt", "mqtts://h/t", "--mqtt-ca", text],
                     "the certificate authority in '%s' holds no certificate (PEM)" % text),
                    (["--mqtt", "mqtt://h/t", "--mqtt-credentials", latin],  # never an anonymous login instead
                     "the MQTT user name is not UTF-8 text, which the broker needs")):
                result = self.run_without_display(*arguments)
                self.assertEqual((result.returncode, result.stderr), (64, "velquarin-control-board: %s\n" % line))
        for arguments in (["--go"], ["--go", "--"], ["--screen=X", "--"], ["--seed", "4294967295"], ["--seed=0"],
                          ["--osc", "[::1]:%d" % port], ["--osc", "localhost:%d" % port],
                          ["--mqtt", "mqtt://[::1]:1/a/b", "--mqtt-credentials", credentials]):
            # read and taken: then no display
            result = self.run_without_display(*arguments)
            self.assertEqual((result.returncode, result.stderr), (69, NO_DISPLAY), arguments)
        # An address the machine does not have yet is taken, for when it comes.
        result = self.run_without_display("--osc", "192.0.2.1:9000")
        self.assertEqual((result.returncode, result.stderr), (69, "velquarin-control-board: listening for OSC on "
                         "192.0.2.1:9000, which is not one of this machine's addresses yet: its cues come once it is\n"
                         + NO_DISPLAY))
        # Named but out of reach: the one line still, the toolkit's and libwayland's own held back.
        for display in ({"DISPLAY": ":99"}, {"WAYLAND_DISPLAY": "nowhere"}, {"WAYLAND_DISPLAY": "nowhere", "XDG_RUNTIME_DIR": "/tmp"}):
            result = self.run_without_display("--go", env=display)
            self.assertEqual((result.returncode, result.stderr), (69, NO_DISPLAY), display)
        # A toolkit that cannot start for another reason says so, and what led to it.
        result = self.run_without_display("--go", env={"DISPLAY": ":99", "QT_QPA_PLATFORM": "none-such"})
        self.assertEqual(result.returncode, 69)
        self.assertRegex(result.stderr, r'\Avelquarin-control-board: cannot go on: .*\n  .*"none-such".*\n')

    def test_manual_page_renders_and_lists_the_options_of_help(self):
        page = os.path.join(os.path.dirname(self.BINARY), "resources", "velquarin-control-board.1.gz")
        rendered = subprocess.run(["man", "--warnings", "-P", "cat", "-l", page], capture_output=True, text=True,
                                  env=dict(os.environ, MANWIDTH="80"), timeout=20)
        self.assertEqual((rendered.returncode, rendered.stderr), (0, ""))
        options = rendered.stdout.split("\nOPTIONS\n", 1)[1].split("\nKEYS\n", 1)[0]
        help_text = self.run_without_display("--help").stdout
        self.assertEqual(options_in(options), options_in(help_text))

    def test_go_shows_the_board_and_never_a_start_window(self):
        with XSession("1440x900") as session:
            recorder = subprocess.Popen([os.environ["VQ_X_EVENTS"]], env=session.env, stdout=subprocess.PIPE)
            session.procs.append(recorder)
            events = LineReader(recorder.stdout)
            events.wait_for("ready")
            session.start(self.BINARY, arguments=["--go"])
            board = self.assert_board(session)
            self.blink_changes(session, 1, 5)
            mapped = {line.split()[1] for line in events.drain() if line.split()[0] in ("map", "mapped")}
            frames = {line.split()[2] for line in events.lines if line.startswith("reparent %d " % board)}
            self.assertEqual(mapped, {str(board)} | frames, events.lines)
            self.assertEqual(len(frames), 1)
            session.key("Escape")
            self.assertEqual(session.exit_status(), 0)

    def test_a_seed_repeats_the_blink_and_usr1_takes_the_board_back_to_one(self):
        with XSession("720x450") as session:
            window, _ = self.open_start_window(session, arguments=["--seed", "42"])
            session.app.send_signal(signal.SIGUSR1)
            time.sleep(1)
            self.assertIsNone(session.app.poll(), "SIGUSR1 ended the program on its start window")
            self.assertEqual(session.wait_for_window(lambda g: g[2] == 470, "the start window")[0], window)
            time.sleep(1)  # the sequence counts from the board, however long the start window showed
            session.key("Return")
            self.assert_board(session)
            take, _ = self.next_patterns(session, 5)
            time.sleep(0.6)  # mid-tick
            sent = time.monotonic()
            session.app.send_signal(signal.SIGUSR1)
            self.wait_first_frame(session, 0, 720)
            again, first_at = self.next_patterns(session, 5)
            self.assertEqual(again, take, "back to one did not start the same sequence")
            self.assertGreater(first_at - sent, 1.2, "the first tick after back to one came early")
            session.key("Escape")
            self.assertEqual(session.exit_status(), 0)
        for seed, same in (("42", True), ("43", False)):
            with self.subTest(seed=seed), XSession("720x450") as session:
                session.start(self.BINARY, arguments=["--go", "--seed", seed])
                self.assert_board(session)
                patterns, _ = self.next_patterns(session, 5)
                self.assertEqual(patterns == take, same)
                session.key("Escape")
                self.assertEqual(session.exit_status(), 0)

    def two_monitors(self, session):
        session.x("xrandr", "--setmonitor", "LEFT", "1920/508x1080/286+0+0", "none")
        session.x("xrandr", "--setmonitor", "RIGHT", "1920/508x1080/286+1920+0", "none")

    def assert_board_on_the_right_then_quit(self, session):
        session.wait_for_window(lambda g: g == (1920, 0, 1920, 1080), "a board covering the right monitor")
        self.wait_first_frame(session, 1920, 1920)
        session.key("Escape")
        self.assertEqual(session.exit_status(), 0)

    def test_screen_chooses_the_monitor(self):
        with self.subTest(how="start window, then GO"), XSession("3840x1080") as session:
            self.two_monitors(session)
            _, geometry = self.open_start_window(session, arguments=["--screen", "RIGHT"])
            self.assertGreaterEqual(geometry[0], 1920, geometry)
            self.assert_picture_shown(session, geometry)
            session.key("Return")
            self.assert_board_on_the_right_then_quit(session)
        with self.subTest(how="--go"), XSession("3840x1080") as session:
            self.two_monitors(session)
            session.start(self.BINARY, arguments=["--go", "--screen=RIGHT"])
            self.assert_board_on_the_right_then_quit(session)
        with self.subTest(how="unknown name"), XSession("3840x1080") as session:
            self.two_monitors(session)
            session.start(self.BINARY, arguments=["--screen", "NOPE"])
            self.assertEqual(session.exit_status(), 64)
            self.assertRegex(session.stderr.decode(), r"'NOPE'.*LEFT, RIGHT")


if __name__ == "__main__":
    BoardChecks.BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
