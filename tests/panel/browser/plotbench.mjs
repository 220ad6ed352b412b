// Runs plotbench.html in Chromium for each plotting library given and prints
// what it measured. Usage: node plotbench.mjs SOURCE_DIR [lib...]
// (a lib chartjs needs CHARTJS=path/to/chart.umd.js).
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { join, extname } from 'node:path';
import { launchChromium } from './chromium.mjs';

const root = process.argv[2];
const libs = process.argv.slice(3).length ? process.argv.slice(3) : ['uplot'];
const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };
const server = createServer(async (req, res) => {
  const path = new URL(req.url, 'http://x').pathname;
  const file = path.startsWith('/web/') ? join(root, 'tools/panel', path)
    : path.startsWith('/bench/') ? join(root, 'tests/panel/browser', path.slice(7))
    : path === '/chart.js' ? process.env.CHARTJS : null;
  try {
    const body = await readFile(file);
    res.writeHead(200, { 'Content-Type': types[extname(file)] || 'application/octet-stream' });
    res.end(body);
  } catch { res.writeHead(404); res.end(); }
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const { browser, close } = await launchChromium();
try {
  for (const lib of libs) {
    const page = await browser.newPage();
    const url = `http://127.0.0.1:${server.address().port}/bench/plotbench.html?lib=${lib}`;
    await page.goto(url);
    const r = await page.evaluate(() => window.benchResult);
    console.log(JSON.stringify(r));
    await page.close();
  }
} finally {
  await close();
  server.close();
}
