"""What a page may load and run: the content-security policy the pages are served with, the
navigation rules, and the links that go to the system's handler."""

import json
import os
import time
import unittest

from desktop import Desktop, wait_for

# Tries what the policy forbids, in the page, and reports what got through.
POLICY_PROBE = """
const violations = [];
document.addEventListener('securitypolicyviolation', (e) => violations.push(e.effectiveDirective));
let evalRan = true;
try { eval('1'); } catch (e) { evalRan = false; }
window.__inlineRan = false;
const script = document.createElement('script');
script.textContent = 'window.__inlineRan = true;';
document.head.append(script);
const styled = document.createElement('div');
styled.setAttribute('style', 'width: 123px');
document.body.append(styled);
const sheet = document.createElement('style');
sheet.textContent = '#probe-sheet { width: 77px }';
document.head.append(sheet);
const sheetTarget = document.createElement('div');
sheetTarget.id = 'probe-sheet';
document.body.append(sheetTarget);
const image = new Image();
const imageLoaded = new Promise((resolve) => { image.onload = () => resolve(true); image.onerror = () => resolve(false); });
image.src = 'https://example.invalid/pixel.png';
const loaded = await imageLoaded;
await new Promise((r) => setTimeout(r, 50));
const result = {
  evalRan, inlineRan: window.__inlineRan,
  styleAttribute: getComputedStyle(styled).width === '123px',
  styleElement: getComputedStyle(sheetTarget).width === '77px',
  outsideImage: loaded,
  ownScripts: typeof THEMES === 'object' && typeof useTheme === 'function',
  ownStyles: Array.from(document.styleSheets).some((s) => s.href && s.href.endsWith('/style.css') && s.cssRules.length > 0),
  violations: Array.from(new Set(violations)).sort(),
};
styled.remove(); sheet.remove(); sheetTarget.remove(); script.remove();
return result;
"""


class PageRulesTest(unittest.TestCase):
    def test_policy_navigation_and_outside_links(self):
        with Desktop() as desktop:
            opened_log = desktop.install_url_handler()
            program = desktop.launch(hooks=True)
            main = desktop.window("Palvex")
            program.wait_loaded("main")
            program.wait_loaded("quick")

            with self.subTest("the policy holds in both pages, whose own files still load"):
                for label in ("main", "quick"):
                    self.assertEqual(program.run_script(label, POLICY_PROBE), {
                        "evalRan": False, "inlineRan": False, "styleAttribute": False,
                        "styleElement": False, "outsideImage": False, "ownScripts": True,
                        "ownStyles": True,
                        "violations": ["img-src", "script-src", "script-src-elem", "style-src-attr",
                                       "style-src-elem"],
                    }, label)

            origin = program.run_script("main", "return performance.timeOrigin")

            def same_page():
                return program.run_script(
                    "main", "return [location.href, performance.timeOrigin]") == \
                    ["palvex://localhost/index.html", origin]

            with self.subTest("a page cannot leave the program's pages or open windows"):
                for attempt in ("location.href = 'https://example.invalid/'",
                                "location.href = 'file:///etc/hostname'",
                                "location.href = 'data:text/html,<p>x</p>'",
                                "return String(window.open('https://example.invalid/'))",
                                "return String(window.open('quick.html'))"):
                    program.run_script("main", attempt)
                time.sleep(0.3)  # a navigation, had one started, would have committed by now
                self.assertTrue(same_page())
                self.assertEqual(len(desktop.program_windows(program)), 2)

            with self.subTest("only clicked outside links go to the system's handler"):
                links = [
                    ("blank-https", "https://example.invalid/blank", "_blank", (), True),
                    ("blank-mail", "mailto:someone@example.invalid", "_blank", (), True),
                    ("plain", "https://example.invalid/plain", "", (), False),
                    ("plain-ctrl", "https://example.invalid/ctrl", "", ("ctrl",), True),
                    ("plain-shift", "tel:+123456", "", ("shift",), True),
                    ("blank-file", "file:///etc/hostname", "_blank", (), False),
                    ("blank-ftp", "ftp://example.invalid/", "_blank", (), False),
                ]
                program.run_script("main", """
                    const box = document.createElement('div');
                    box.id = 'probe-links';
                    for (const [id, href, target] of %s) {
                      const a = document.createElement('a');
                      a.id = id; a.href = href; a.textContent = id;
                      if (target) a.target = target;
                      box.append(a, document.createElement('br'));
                    }
                    document.body.prepend(box);
                """ % json.dumps([[i, h, t] for i, h, t, _, _ in links]))
                # A page's own click is no user's: nothing opens. (Scripts run from outside count
                # as a user's gesture, and timers carry it on for a second; so the page clicks
                # from a later timer.)
                program.run_script("main", """
                    setTimeout(() => {
                      document.getElementById('blank-https').click();
                      window.__scriptClicked = true;
                    }, 1200);""")
                wait_for(lambda: program.run_script("main", "return window.__scriptClicked === true"),
                         30, 0.05, "the page's own click")

                x0, y0, _, _ = main.geometry()
                for link_id, _, _, modifiers, _ in links:
                    r = program.run_script("main", f"""
                        const r = document.getElementById('{link_id}').getBoundingClientRect();
                        return [r.left + r.width / 2, r.top + r.height / 2];""")
                    desktop.click(x0 + int(r[0]), y0 + int(r[1]), modifiers=modifiers)

                wanted = [href for _, href, _, _, opens in links if opens]

                def opened():
                    if not os.path.exists(opened_log):
                        return None
                    with open(opened_log, encoding="utf-8") as f:
                        lines = f.read().splitlines()
                    return lines if len(lines) >= len(wanted) else None
                self.assertEqual(sorted(wait_for(opened, 30, 0.05, "the handler's log")), sorted(wanted))
                self.assertTrue(same_page())
            self.assertIsNone(desktop.crash_log())


if __name__ == "__main__":
    unittest.main()
