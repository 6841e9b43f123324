"""The settings window as the tests see it: opening it, reading a page, and the layout
every page must have (class, text, position, size, style, font of each control)."""
import struct

from harness import Quovix, wait_for

VK_ESCAPE, VK_TAB, VK_SHIFT = 0x1B, 0x09, 0x10
WM_COMMAND = 0x0111
WS_VSCROLL = 0x00200000
WS_DISABLED = 0x08000000
WS_BORDER = 0x00800000
BM_CLICK = 0x00F5
SETTINGS_CLASS = "QuovixSettingWindow"

# The three fonts, as (face, height, weight); None = the control gets no font.
G14 = ("ＭＳ ゴシック", 14, 400)
G12 = ("ＭＳ ゴシック", 12, 400)
PGB12 = ("ＭＳ Ｐゴシック", 12, 700)

LEARN, FRAME, RO_TEXT = 0x50010000, 0x50020007, 0x50000804
LABEL, CENTER_LABEL, LIST = 0x50000000, 0x50000001, 0x50210003
CHECK, MULTI_CHECK, MULTI_BUTTON = 0x50010003, 0x50012003, 0x50012000
NUMBER = 0x50812001
SAVE = (999, "Button", "設定保存", 267, 282, 88, 21, MULTI_BUTTON, G12)

SLOT_LABELS = ["○", "×", "□", "△", "L-TRIG", "R-TRIG", "↑", "→", "↓", "←", "SELECT", "START",
               "HOME", "SCREEN", "♪", "VOL＋", "VOL－"]
KEY_NAMES = ["未設定", "１", "２", "３", "４", "５", "６", "７", "８", "９", "０"] + \
    [chr(0xFF21 + i) for i in range(26)] + \
    ["SPACE", "ENTER", "↑", "→", "↓", "←", "INSERT", "DELETE", "HOME", "END", "PAGE UP",
     "PAGE DOWN"]
KEY_CODES = [0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23,
             0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F,
             0x11, 0x2D, 0x15, 0x2C, 0x39, 0x1C, 0xC8, 0xCD, 0xD0, 0xCB, 0xD2, 0xD3, 0xC7, 0xCF,
             0xC9, 0xD1]

# List contents by kind.
LISTS = {
    "direct": ["----", "AXIS", "ROT", "POV0", "POV1", "POV2", "POV3"],
    "analog": ["----", "AXIS", "ROT"],
    "margin": [f"{m - 50:3d}%" for m in range(101)],
    "joy": [f"Use Joy{k:02d}" for k in range(16)],
    "key": KEY_NAMES,
    "state": ["------", "最大化", "最小化"],
    "rotate": ["------", " 90度", "180度", "270度"],
    "gamma": [f"{(i + 10) / 100:.2f}" for i in range(491)],
    "fps": [" 60 FPS", " 30 FPS", " 20 FPS", " 15 FPS", " 12 FPS", " 10 FPS"],
    "transfer": ["TYPE 0", "TYPE 1", "TYPE 2", "TYPE 3", "TEST MODE"],
    "addr": [f"0x{0x08400000 + i * 0x8000:08X}" for i in range(128)],
    "addr2000": ["未使用"] + [f"0x{0x8A000000 + i * 0x40000:08X}" for i in range(128)],
    "priority": [str(i) for i in range(64)],
}


def mask_text(mask):
    return f"{mask:04X}" if mask else "----"


def joy_page(s):
    """Expected Joy page for the record s (a dict of field values)."""
    rows = []
    for i in range(17):
        c, r = divmod(i, 10)
        rows += [(100 + i, "Button", SLOT_LABELS[i], 22 + 113 * c, 40 + 22 * r, 60, 21, LEARN, G12),
                 (120 + i, "Button", "", 87 + 113 * c, 31 + 22 * r, 37, 31, FRAME, None),
                 (140 + i, "Edit", mask_text(s["joyButton"][i]), 92 + 113 * c, 44 + 22 * r, 28,
                  14, RO_TEXT, G14)]
    rows += [(160, "Static", "Direct", 140, 199, 40, 21, LABEL, PGB12),
             (161, "ComboBox", ("direct", s["joyDirect"]), 187, 195, 50, 250, LIST, G12),
             (162, "Static", "Analog", 140, 221, 40, 21, LABEL, PGB12),
             (163, "ComboBox", ("analog", s["joyAnalog"]), 187, 217, 50, 250, LIST, G12),
             (164, "Static", "Margin", 140, 243, 40, 21, LABEL, PGB12),
             (165, "ComboBox", ("margin", s["joyMargin"]), 187, 239, 50, 250, LIST, G12),
             (166, "ComboBox", ("joy", s["joyNumber"]), 255, 40, 80, 250, LIST, G12),
             (167, "Button", "Joy Status", 250, 80, 90, 180, FRAME, PGB12),
             (168, "Edit", None, 260, 97, 75, 160, RO_TEXT, G12),
             SAVE]
    return rows


def key_page(s):
    rows = []
    for i in range(17):
        c, r = divmod(i, 10)
        code = s["keyAssign"][i]
        row = max([k for k, v in enumerate(KEY_CODES) if v == code], default=0)
        rows += [(200 + i, "Static", SLOT_LABELS[i], 22 + 165 * c, 44 + 22 * r, 60, 21,
                  CENTER_LABEL, G12),
                 (220 + i, "Button", "", 22 + 165 * c, 31 + 22 * r, 60, 31, FRAME, None),
                 (240 + i, "ComboBox", ("key", row), 92 + 165 * c, 41 + 22 * r, 80, 300,
                  LIST | (0 if s["keyEnable"] else WS_DISABLED), G12)]
    rows += [(260, "Button", "キー入力を有効にする", 190, 240, 140, 15, CHECK, G12), SAVE]
    return rows


def etc_page(s):
    return [
        (300, "Button", "アスペクト比を保持する", 20, 40, 160, 15, MULTI_CHECK, G12),
        (301, "Button", "常に最前面に表示する", 20, 65, 160, 15, MULTI_CHECK, G12),
        (310, "Button", "Quovix の再起動が必要", 20, 140, 320, 120, FRAME, PGB12),
        (311, "Static", "起動時の状態", 30, 160, 100, 21, LABEL, G12),
        (312, "ComboBox", ("state", s["startState"]), 110, 156, 60, 250, LIST, G12),
        (313, "Static", "起動時の方向", 190, 160, 100, 21, LABEL, G12),
        (314, "ComboBox", ("rotate", s["startRotate"]), 270, 156, 60, 250, LIST, G12),
        (315, "Static", "起動位置 (      ,      )", 30, 185, 150, 21, LABEL, G12),
        (316, "Edit", str(s["startX"]), 93, 183, 30, 16, NUMBER, G12),
        (317, "Edit", str(s["startY"]), 135, 183, 30, 16, NUMBER, G12),
        (318, "Static", "サイズ (      ,      )", 190, 185, 140, 21, LABEL, G12),
        (319, "Edit", str(s["startWidth"]), 241, 183, 30, 16, NUMBER, G12),
        (320, "Edit", str(s["startHeight"]), 283, 183, 30, 16, NUMBER, G12),
        (321, "Button", "画面転送ＯＦＦ状態で起動する", 30, 210, 190, 15, MULTI_CHECK, G12),
        (322, "Button", "非アクティブ入力を有効にする", 30, 235, 215, 15, MULTI_CHECK, G12),
        SAVE]


def filter_page(s):
    rows = [(400, "Button", "ガンマ補正のＲＧＢ個別設定", 20, 40, 230, 15, MULTI_CHECK, G12)]
    if s["gammaRgb"]:
        rows += [(420, "Static", "ガンマ補正 ( R          , G          , B          )", 20, 65,
                  320, 21, LABEL, G12),
                 (421, "ComboBox", ("gamma", s["gammaR"] - 10), 110, 61, 50, 250, LIST, G12),
                 (422, "ComboBox", ("gamma", s["gammaG"] - 10), 188, 61, 50, 250, LIST, G12),
                 (423, "ComboBox", ("gamma", s["gammaB"] - 10), 266, 61, 50, 250, LIST, G12)]
    else:
        rows += [(410, "Static", "ガンマ補正", 20, 65, 120, 21, LABEL, G12),
                 (411, "ComboBox", ("gamma", s["gamma"] - 10), 90, 61, 50, 250, LIST, G12)]
    return rows + [SAVE]


def capture_page(s):
    off = 0 if s["aviEnable"] else WS_DISABLED
    return [(500, "Button", "AVI 設定", 20, 35, 320, 110, FRAME, PGB12),
            (501, "Button", "AVI キャプチャを使用する", 30, 55, 160, 15, CHECK, G12),
            (502, "ComboBox", ("fps", s["aviFps"]), 30, 80, 70, 300, LIST | off, G12),
            (503, "Button", "Codec 設定", 30, 110, 80, 21, MULTI_BUTTON | off, G12),
            (510, "Button", "WAV 設定", 20, 150, 320, 110, FRAME, PGB12),
            (511, "Button", "WAV キャプチャを使用する", 30, 170, 160, 15, CHECK, G12),
            SAVE]


def psp_page(s):
    return [(600, "Static", "画像転送方式", 20, 40, 190, 21, LABEL, G12),
            (601, "ComboBox", ("transfer", s["pspTransferType"]), 250, 36, 85, 250, LIST, G12),
            (602, "Static", "転送画像保存アドレス", 20, 65, 190, 21, LABEL, G12),
            (603, "ComboBox", ("addr", s["pspSaveAddr"]), 250, 61, 85, 250, LIST, G12),
            (604, "Static", "転送画像保存アドレス（PSP-2000専用）", 20, 90, 220, 21, LABEL, G12),
            (605, "ComboBox", ("addr2000", s["pspSaveAddr2000"]), 250, 86, 85, 250, LIST, G12),
            (606, "Static", "スレッド優先順位", 20, 115, 220, 21, LABEL, G12),
            (607, "ComboBox", ("priority", s["pspPriority"]), 250, 111, 85, 250, LIST, G12),
            (608, "Button", "ＰＳＰの画面表示をＯＦＦにする", 20, 140, 200, 15, CHECK, G12),
            SAVE]


def debug_page(s):
    return [(700, "Button", "デバックモード", 20, 40, 230, 15, CHECK, G12), SAVE]


PAGES = [joy_page, key_page, etc_page, filter_page, capture_page, psp_page, debug_page]

# Check boxes and the record field each one shows.
CHECKS = {260: "keyEnable", 300: "keepAspect", 301: "topMost", 321: "startDispOff",
          322: "inactiveInput", 400: "gammaRgb", 501: "aviEnable", 511: "wavEnable",
          608: "pspDispOff", 700: "debugMode"}


# --- the record as a dict, and back ---
def parse_record(data):
    from harness import SETTING_FIELDS, JOY_BUTTON, KEY_ASSIGN
    s = {name: struct.unpack_from("<i", data, off)[0] for name, off in SETTING_FIELDS.items()}
    s["joyButton"] = list(struct.unpack_from("<17I", data, JOY_BUTTON))
    s["keyAssign"] = list(struct.unpack_from("<17I", data, KEY_ASSIGN))
    return s


def record(joyButton=None, keyAssign=None, **fields):
    """A saved settings file: the defaults with fields and the two slot arrays overridden."""
    from harness import default_settings, JOY_BUTTON, KEY_ASSIGN
    data = default_settings(**fields)
    if joyButton:
        for i, v in joyButton.items():
            struct.pack_into("<I", data, JOY_BUTTON + 4 * i, v)
    if keyAssign:
        for i, v in keyAssign.items():
            struct.pack_into("<I", data, KEY_ASSIGN + 4 * i, v)
    return data


# --- driving the window ---
class Settings:
    """The settings window of one run."""

    def __init__(self, q):
        self.q = q
        self.main = q.wait_window()

    def press_escape(self, target=None):
        self.q.key(target or self.main["hwnd"], VK_ESCAPE)

    def open(self):
        self.press_escape()
        self.w = self.q.wait_window(SETTINGS_CLASS)
        self.origin = self.w["client_origin"]
        # The window shows with its first page whole.
        assert {100, 168, 999} <= set(self.controls()), "the Joy page"
        return self.w

    def is_open(self):
        w = self.q.window(SETTINGS_CLASS)
        return bool(w and w["visible"])

    def close_with_escape(self):
        self.press_escape(self.w["hwnd"])
        wait_for(lambda: not self.is_open(), 30, "the settings window to close")

    def controls(self):
        """The shown page's controls by ID (the tab control is ID 0): the window keeps every
        page's controls, the other pages' hidden."""
        return {c["id"]: c for c in self.q.probe("children", self.w["hwnd"]) if c["visible"]}

    def page(self):
        """As controls(), with each control's font, check state and list contents."""
        return {c["id"]: c for c in self.q.probe("page", self.w["hwnd"]) if c["visible"]}

    def control(self, cid):
        return self.controls()[cid]

    def tab(self, index):
        tab = self.controls()[0]
        self.q.probe("tab", tab["hwnd"], index)
        # The probe gives up waiting on a busy program, so the switch may still be under way.
        ids = {0: 100, 1: 200, 2: 300, 3: 400, 4: 500, 5: 600, 6: 700}
        wait_for(lambda: (lambda c: ids[index] in c and 999 in c)(self.controls()), 30,
                 f"page {index}")

    def pick(self, cid, index):
        return self.q.probe("cbpick", self.control(cid)["hwnd"], index)

    def click(self, cid):
        self.q.send(self.control(cid)["hwnd"], BM_CLICK)

    def save(self):
        self.click(999)

    def saved(self):
        return (self.q.dir / "Quovix.dat").read_bytes()


def start(rig, runs, name, **kw):
    q = Quovix(rig, name, **kw)
    runs.append(q)
    q.start()
    return Settings(q)


def check_page(settings, expected, record_fields):
    """Compares every control of the shown page with its expected row."""
    got = settings.page()
    ox, oy = settings.origin
    want_ids = [row[0] for row in expected]
    assert sorted(i for i in got if i != 0) == sorted(want_ids)
    for cid, cls, text, x, y, w, h, style, font in expected:
        c = got[cid]
        where = f"control {cid}"
        assert c["class"] == cls, where
        left, top, right, bottom = c["rect"]
        assert (left - ox, top - oy, right - left) == (x, y, w), where
        if cls == "ComboBox":  # a combo box hands WS_VSCROLL on to its drop-down list
            style &= ~WS_VSCROLL
        if cls == "Edit":  # an edit control draws its border itself
            style &= ~WS_BORDER
        assert c["style"] == style, f"{where}: style {c['style']:#x}"
        if cls == "ComboBox":
            kind, sel = text
            items = LISTS[kind]
            assert c["combo"]["items"] == items, where
            assert c["combo"]["sel"] == (sel if 0 <= sel < len(items) else -1), where
        else:
            if text is not None:
                assert c["title"] == text, where
            assert bottom - top == h, where
        if font is None:
            assert c["font"] is None, where
        else:
            f = c["font"]
            assert (f["face"], f["height"], f["weight"], f["charset"]) == font + (128,), where
            assert f["missing"] == 0, f"{where}: text not legible in {f['real_face']}"
        if cid in CHECKS:
            assert c["check"] == (1 if record_fields[CHECKS[cid]] else 0), where
    return got
