#!/usr/bin/env python3
"""Runs scripts/check-layers over small source trees: it must name a cycle, a stray GL call and a
media/ file that includes render/, and must not count GL types, constants, comments, strings or a
backend file as offences."""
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
    def test_cycle_through_a_source_file_is_named(self):
        # b.h never includes a.h; the cycle closes only through b.cpp, which is b's module.
        code, out = run({
            'core/a.h': '#include "core/b.h"\n',
            'core/b.h': '#pragma once\n',
            'core/b.cpp': '#include "core/b.h"\n#include "core/a.h"\n',
            'core/c.h': '#include "core/a.h"\n',
        })
        self.assertEqual(code, 1)
        self.assertIn('include cycle between modules: core/a, core/b', out)
        self.assertNotIn('core/c', out)

    def test_backend_file_belongs_to_its_service(self):
        code, out = run({
            'platform/clock.h': '#pragma once\n',
            'platform/clock_posix.cpp': '#include "platform/clock.h"\n#include "core/x.h"\n',
            'core/x.h': '#include "platform/clock.h"\n',
        })
        self.assertEqual(code, 1)
        self.assertIn('core/x, platform/clock', out)

    def test_gl_calls_only_outside_render_and_window_are_named(self):
        code, out = run({
            'render/pool.cpp': 'void f() { glBindBuffer(GL_UNIFORM_BUFFER, 0); }\n',
            'core/window.cpp': 'void g() { glViewport(0, 0, 1, 1); }\n',
            'core/passes.cpp': 'void h() {\n  GLuint n = GL_TEXTURE_2D; // glFlush() later\n'
                               '  const char* s = "glClear(";\n  /* glFinish(); */\n'
                               '  glDrawArrays (GL_TRIANGLE_FAN, 0, 4);\n}\n',
        })
        self.assertEqual(code, 1)
        self.assertIn('in core/passes.cpp: glDrawArrays (line 5)', out)
        for name in ('glFlush', 'glClear', 'glFinish', 'glBindBuffer', 'glViewport', 'GLuint'):
            self.assertNotIn(name, out)

    def test_media_including_render_is_named(self):
        code, out = run({
            'render/pool.h': '#pragma once\n',
            'media/spectrum.h': '#pragma once\n// #include "render/pool.h" in a comment\n',
            'media/audio.cpp': '#include "media/spectrum.h"\n#include "render/pool.h"\n',
            'core/passes.cpp': '#include "media/spectrum.h"\n#include "render/pool.h"\n',
        })
        self.assertEqual(code, 1)
        self.assertIn('media/audio.cpp includes render/pool.h', out)
        self.assertNotIn('media/spectrum.h', out)
        self.assertNotIn('core/passes.cpp', out)

    def test_clean_tree_passes(self):
        code, out = run({
            'core/a.h': '#include "core/b.h"\n// #include "core/a.h" in a comment\n',
            'core/b.h': '#pragma once\n',
            'core/b.cpp': '#include "core/b.h"\n#include <GL/glew.h>\n',
        })
        self.assertEqual(code, 0, out)


if __name__ == '__main__':
    unittest.main()
