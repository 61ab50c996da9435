#!/usr/bin/env python3
"""Runs scripts/check-layers over small source trees: it must name an include that goes up a
layer, a file outside the layer folders, a cycle (also inside one folder) and a stray GL call, and
must not count GL types, constants, comments, strings or a backend file as offences."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'scripts',
                      'check-layers')


def run(files):
    with tempfile.TemporaryDirectory() as src:
        for path, text in files.items():
            full = os.path.join(src, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, 'w') as f:
                f.write(text)
        result = subprocess.run([sys.executable, SCRIPT, src], capture_output=True, text=True)
        return result.returncode, result.stdout


class CheckLayersTest(unittest.TestCase):
    def test_upward_include_is_named(self):
        # formats/ sits below render/ and frame/, so both includes go up; the downward ones from
        # frame/ and the include of its own folder are fine.
        code, out = run({
            'base/print.h': '#pragma once\n',
            'formats/json.h': '#include "base/print.h"\n#include "formats/png.h"\n',
            'formats/png.h': '#pragma once\n',
            'formats/settings.cpp': '#include "formats/json.h"\n'
                                    '// #include "app/app.h" in a comment\n'
                                    '#include "render/texture.h"\n',
            'render/texture.h': '#pragma once\n',
            'frame/passes.cpp': '#include "render/texture.h"\n#include "formats/json.h"\n'
                                '#include "app/startup.h"\n',
            'app/startup.h': '#pragma once\n',
        })
        self.assertEqual(code, 1)
        self.assertIn('formats/settings.cpp includes render/texture.h, which is in a layer above',
                      out)
        self.assertIn('frame/passes.cpp includes app/startup.h, which is in a layer above', out)
        self.assertNotIn('app/app.h', out)
        self.assertEqual(out.count(' includes '), 2, out)

    def test_file_outside_the_layer_folders_is_named(self):
        code, out = run({
            'base/print.h': '#pragma once\n',
            'core/misc.cpp': '#include "base/print.h"\n',
            'main.cpp': '#include "base/print.h"\n',
        })
        self.assertEqual(code, 1)
        self.assertIn('core/misc.cpp is outside the layer folders', out)
        self.assertIn('main.cpp is outside the layer folders', out)
        self.assertNotIn('base/print.h is outside', out)

    def test_cycle_inside_one_folder_through_a_source_file_is_named(self):
        # b.h never includes a.h; the cycle closes only through b.cpp, which is b's module.
        code, out = run({
            'frame/a.h': '#include "frame/b.h"\n',
            'frame/b.h': '#pragma once\n',
            'frame/b.cpp': '#include "frame/b.h"\n#include "frame/a.h"\n',
            'frame/c.h': '#include "frame/a.h"\n',
        })
        self.assertEqual(code, 1)
        self.assertIn('include cycle between modules: frame/a, frame/b', out)
        self.assertNotIn('frame/c', out)

    def test_backend_file_belongs_to_its_service(self):
        code, out = run({
            'platform/clock.h': '#pragma once\n',
            'platform/clock_posix.cpp': '#include "platform/clock.h"\n#include "platform/x.h"\n',
            'platform/x.h': '#include "platform/clock.h"\n',
        })
        self.assertEqual(code, 1)
        self.assertIn('platform/clock, platform/x', out)

    def test_gl_calls_outside_render_are_named(self):
        code, out = run({
            'render/pool.cpp': 'void f() { glBindBuffer(GL_UNIFORM_BUFFER, 0); }\n',
            'render/window.cpp': 'void g() { glViewport(0, 0, 1, 1); }\n',
            'frame/passes.cpp': 'void h() {\n  GLuint n = GL_TEXTURE_2D; // glFlush() later\n'
                                '  const char* s = "glClear(";\n  /* glFinish(); */\n'
                                '  glDrawArrays (GL_TRIANGLE_FAN, 0, 4);\n}\n',
        })
        self.assertEqual(code, 1)
        self.assertIn('in frame/passes.cpp: glDrawArrays (line 5)', out)
        for name in ('glFlush', 'glClear', 'glFinish', 'glBindBuffer', 'glViewport', 'GLuint'):
            self.assertNotIn(name, out)

    def test_clean_tree_passes(self):
        code, out = run({
            'base/a.h': '#include "base/b.h"\n// #include "app/a.h" in a comment\n',
            'base/b.h': '#pragma once\n',
            'base/b.cpp': '#include "base/b.h"\n#include <GL/glew.h>\n',
            'app/main.cpp': '#include "base/a.h"\n#include "platform/c.h"\n',
            'platform/c.h': '#include "base/b.h"\n',
        })
        self.assertEqual(code, 0, out)


if __name__ == '__main__':
    unittest.main()
