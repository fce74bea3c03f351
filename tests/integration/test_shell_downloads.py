"""Downloads from the real main window (WebKitGTK under Xvfb): the interface's export and poster
are `<a download>` clicks on blob addresses. They land in the user's download folder under the
page's file name with the page's bytes, never over an existing file, and the interface stays
where it was; a download started by any other window is refused and writes nothing."""

import hashlib
import tempfile
import unittest
from pathlib import Path

from harness import CloudStandIn, Program, call_js, make_certs

# Clicks a download link for a blob of the given bytes (numbers 0..255) under the given name.
DOWNLOAD = """
const blob = new Blob([new Uint8Array(bytes)], { type: mime });
const a = document.createElement('a');
a.href = URL.createObjectURL(blob);
a.download = name;
document.body.appendChild(a);
a.click();
a.remove();
return a.href.startsWith('blob:');
"""

MARKDOWN = "# 今日纸刊\n\n- 第一条收藏\n- 第二条收藏\n".encode("utf-8")
PNG = bytes(range(256)) * 8


class Downloads(unittest.TestCase):
    def start(self, env, **options):
        app = Program(env=env, **options)
        app.start()
        self.addCleanup(app.stop)
        app.wait_for_main_page(timeout=60)
        return app

    def download(self, app, window, name, data, mime):
        self.assertTrue(app.control.eval(window, call_js(DOWNLOAD, bytes=list(data), name=name, mime=mime)))

    def wait_file(self, app, path, data):
        digest = hashlib.sha256(data).hexdigest()
        app.control.wait_for(lambda: path.is_file() and hashlib.sha256(path.read_bytes()).hexdigest() == digest,
                             timeout=30, what=f"{path.name} with the page's bytes")

    def test_main_window_saves_into_the_download_folder_without_overwriting(self):
        with tempfile.TemporaryDirectory(prefix="vesperly-dl-") as tmp:
            folder = Path(tmp) / "下载"  # made by the program when it is missing
            app = self.start({"XDG_DOWNLOAD_DIR": str(folder)})
            self.download(app, "main", "晓笺导出 2025-06-01.md", MARKDOWN, "text/markdown")
            self.wait_file(app, folder / "晓笺导出 2025-06-01.md", MARKDOWN)
            # The same name again, twice: numbered copies; the first file is left alone.
            second = MARKDOWN + b"\n- third\n"
            self.download(app, "main", "晓笺导出 2025-06-01.md", second, "text/markdown")
            self.wait_file(app, folder / "晓笺导出 2025-06-01 (1).md", second)
            self.download(app, "main", "晓笺导出 2025-06-01.md", MARKDOWN, "text/markdown")
            self.wait_file(app, folder / "晓笺导出 2025-06-01 (2).md", MARKDOWN)
            self.assertEqual((folder / "晓笺导出 2025-06-01.md").read_bytes(), MARKDOWN)
            # A binary poster; a name with folders in it keeps only its last element.
            self.download(app, "main", "../../poster.png", PNG, "image/png")
            self.wait_file(app, folder / "poster.png", PNG)
            self.assertFalse((Path(tmp) / "poster.png").exists())
            # The interface was never replaced by the blob.
            self.assertTrue(app.control.eval("main", "return location.href").startswith("vesperly://app/"))

            # Another window on the same pages saves nothing it clicks. A later download of main
            # is the mark that the other window's click had its turn.
            app.control.call("open_window", window="other", url="vesperly://app/index.html", visible=True)
            # A new view first holds an empty initial document that is already "complete": wait
            # for the interface's own document, with its body, before clicking in it.
            app.control.wait_for(lambda: app.control.eval(
                "other", "return location.href.startsWith('vesperly://app/') && "
                         "document.readyState === 'complete' && !!document.body"),
                                 timeout=30, what="the other window's page")
            self.download(app, "other", "refused.md", MARKDOWN, "text/markdown")
            self.download(app, "main", "after.md", MARKDOWN, "text/markdown")
            self.wait_file(app, folder / "after.md", MARKDOWN)
            self.assertEqual(sorted(p.name for p in folder.iterdir()),
                             sorted(["晓笺导出 2025-06-01.md", "晓笺导出 2025-06-01 (1).md",
                                     "晓笺导出 2025-06-01 (2).md", "poster.png", "after.md"]))

    def test_a_window_with_its_own_profile_saves_nothing(self):
        # A window like the login window (its own website data) meets a reply that browsers
        # save as a file; the program cancels it before anything is written.
        with tempfile.TemporaryDirectory(prefix="vesperly-dl-") as tmp:
            certs = make_certs(Path(tmp) / "certs")
            cloud = CloudStandIn(certs)
            self.addCleanup(cloud.stop)
            cloud.script("GET", "/files/report.md", {"status": 200, "body": "# refused\n",
                                                     "headers": {"content-type": "application/octet-stream",
                                                                 "content-disposition": 'attachment; filename="report.md"'}},
                         sticky=True)
            folder = Path(tmp) / "downloads"
            app = self.start({"XDG_DOWNLOAD_DIR": str(folder)}, platform_origin=cloud.base, trust_cert=certs["cert"])
            app.control.call("open_window", window="profiled", url=cloud.base + "/files/report.md", visible=False,
                             website_data_dir=str(Path(tmp) / "profile"))
            app.control.wait_for(lambda: any(e["path"] == "/files/report.md" for e in cloud.log()), timeout=30,
                                 what="the reply to be fetched")
            # main's own download afterwards is the mark that the refused one had its turn.
            self.download(app, "main", "after.md", MARKDOWN, "text/markdown")
            self.wait_file(app, folder / "after.md", MARKDOWN)
            self.assertEqual([p.name for p in folder.iterdir()], ["after.md"])
            self.assertFalse((app.home / "Downloads").exists())

    def test_without_a_download_folder_setting_files_go_to_downloads_in_home(self):
        app = self.start({"XDG_DOWNLOAD_DIR": ""})
        self.download(app, "main", "export.md", MARKDOWN, "text/markdown")
        self.wait_file(app, app.home / "Downloads" / "export.md", MARKDOWN)


if __name__ == "__main__":
    unittest.main()
