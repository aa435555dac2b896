/*
 * Holds the HTML page that plays a replay in a browser and hands it out as one constant text. The
 * page fetches replay.json, keeps it in data, works out the map scale in bounds() and then draws
 * the moment asked for. The slider, the play loop and the start-up code all end in draw(t), which
 * rebuilds the picture from the records up to t, so seeking backwards has nothing to undo. The
 * keys and array positions read here must match what ReplayToJson writes.
 */
#include "client/replay/replay_page.h"

namespace ferrox::replay {

namespace {

// The PAGE delimiter is needed: the script has a closing parenthesis right before a double quote,
// as in its rgba colours, and that would end a raw string that has no delimiter.
constexpr std::string_view kPage = R"PAGE(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Ferrox replay</title>
<style>
  body { font: 14px sans-serif; margin: 12px; background: #f4f1ea; color: #222; }
  #layout { display: flex; gap: 16px; align-items: flex-start; }
  canvas { background: #d9d4c5; border: 1px solid #888; }
  #controls { margin: 8px 0; display: flex; gap: 8px; align-items: center; }
  #timeline { width: 520px; }
  table { border-collapse: collapse; }
  td, th { padding: 2px 8px; text-align: right; }
  td:first-child, th:first-child { text-align: left; }
  .german { color: #b3261e; } .american { color: #1f5fbf; }
  #status { color: #555; }
  #drawn { display: none; }
</style>
</head>
<body>
<h3 id="title">Replay</h3>
<div id="controls">
  <button id="play">Play</button>
  <button id="pause">Pause</button>
  <input id="timeline" type="range" min="0" max="0" step="0.05" value="0">
  <span id="time">0.0 s</span>
  <select id="speed"><option value="0.5">0.5x</option><option value="1" selected>1x</option>
    <option value="2">2x</option><option value="4">4x</option></select>
</div>
<div id="layout">
  <canvas id="map" width="720" height="720"></canvas>
  <div>
    <div id="phase"></div>
    <table id="scoreboard"></table>
    <p id="status">loading...</p>
  </div>
</div>
<pre id="drawn"></pre>
<script>
"use strict";
const SIDE = ["German", "American"];
const COLOUR = ["#b3261e", "#1f5fbf"];
let data = null, view = { ready: false }, playing = false, last = null;
const canvas = document.getElementById("map"), ctx = canvas.getContext("2d");
const timeline = document.getElementById("timeline");

function atOrBefore(list, t) {
  let lo = 0, hi = list.length;  // first index whose time is past t
  while (lo < hi) { const mid = (lo + hi) >> 1; if (time(list[mid]) <= t) lo = mid + 1; else hi = mid; }
  return lo ? list[lo - 1] : null;
}
function time(r) { return Array.isArray(r) ? r[0] : r.t; }

function bounds() {
  let minX = Infinity, maxX = -Infinity, minZ = Infinity, maxZ = -Infinity;
  const add = (x, z) => { minX = Math.min(minX, x); maxX = Math.max(maxX, x); minZ = Math.min(minZ, z); maxZ = Math.max(maxZ, z); };
  for (const s of data.header.map) {
    const a = s.yaw * Math.PI / 180, c = Math.abs(Math.cos(a)), n = Math.abs(Math.sin(a));
    const ex = s.kind === "circle" ? s.hx : s.hx * c + s.hz * n, ez = s.kind === "circle" ? s.hx : s.hx * n + s.hz * c;
    add(s.x - ex, s.z - ez); add(s.x + ex, s.z + ez);
  }
  for (const f of data.frames) for (const p of f[1]) add(p[1], p[2]);
  if (minX === Infinity) { minX = -10; maxX = 10; minZ = -10; maxZ = 10; }
  const pad = 2, w = maxX - minX + 2 * pad, h = maxZ - minZ + 2 * pad;
  const scale = Math.min(canvas.width / w, canvas.height / h);
  return { minX: minX - pad, minZ: minZ - pad, scale,
           offX: (canvas.width - w * scale) / 2, offY: (canvas.height - h * scale) / 2 };
}
let B = null;
function toScreen(x, z) {
  return [B.offX + (x - B.minX) * B.scale, canvas.height - (B.offY + (z - B.minZ) * B.scale)];
}

function drawMap() {
  // Floor first, then what stands on it, higher drawn darker.
  const shapes = data.header.map.slice().sort((a, b) => a.top - b.top);
  for (const s of shapes) {
    const floor = s.top <= 0.2;
    ctx.fillStyle = floor ? "#c8c2ae" : (s.top > 2.5 ? "#5b5548" : "#8a826d");
    ctx.save();
    const [cx, cy] = toScreen(s.x, s.z);
    ctx.translate(cx, cy);
    ctx.rotate(s.yaw * Math.PI / 180);  // a turn to +x is clockwise seen from above
    if (s.kind === "circle") { ctx.beginPath(); ctx.arc(0, 0, s.hx * B.scale, 0, 2 * Math.PI); ctx.fill(); }
    else ctx.fillRect(-s.hx * B.scale, -s.hz * B.scale, 2 * s.hx * B.scale, 2 * s.hz * B.scale);
    ctx.restore();
  }
}

function playerInfo(id) { return data.players.find(p => p.id === id) || { id, name: "#" + id, side: 0 }; }
function present(id, t) {
  const joined = data.players.some(p => p.id === id && p.t <= t);
  const gone = data.left.filter(l => l.id === id && l.t <= t).length;
  const joins = data.players.filter(p => p.id === id && p.t <= t).length;
  return joined && joins > gone;
}
function talking(id, t) {
  let on = false;
  for (const v of data.voice) { if (v.t > t) break; if (v.id === id) on = v.talking; }
  return on;
}

function draw(t) {
  ctx.clearRect(0, 0, canvas.width, canvas.height);
  drawMap();
  const drawn = { ready: true, t, playing, players: [], shots: [], explosions: [], deaths: [] };
  // Shots of the last half second as lines; hits drawn thicker.
  for (const s of data.shots) {
    if (s.t > t) break;
    if (s.t < t - 0.5) continue;
    const [x1, y1] = toScreen(s.from[0], s.from[1]), [x2, y2] = toScreen(s.to[0], s.to[1]);
    ctx.strokeStyle = s.hit ? "#e0a800" : "rgba(40,40,40,0.6)";
    ctx.lineWidth = s.hit ? 2.5 : 1;
    ctx.beginPath(); ctx.moveTo(x1, y1); ctx.lineTo(x2, y2); ctx.stroke();
    drawn.shots.push({ t: s.t, shooter: s.shooter, hit: s.hit });
  }
  // Explosions of the last second and a half as rings.
  for (const e of data.explosions) {
    if (e.t > t) break;
    if (e.t < t - 1.5) continue;
    const [x, y] = toScreen(e.x, e.z);
    ctx.strokeStyle = "#e65c00"; ctx.fillStyle = "rgba(230,92,0,0.25)"; ctx.lineWidth = 2;
    ctx.beginPath(); ctx.arc(x, y, Math.max(4, e.radius * B.scale), 0, 2 * Math.PI); ctx.fill(); ctx.stroke();
    drawn.explosions.push({ t: e.t, kind: e.kind, x: e.x, z: e.z });
  }
  // Every death so far as a cross in the victim's colour.
  for (const d of data.deaths) {
    if (d.t > t) break;
    const [x, y] = toScreen(d.x, d.z), c = COLOUR[playerInfo(d.victim).side] || "#000";
    ctx.strokeStyle = c; ctx.lineWidth = 2;
    ctx.beginPath(); ctx.moveTo(x - 5, y - 5); ctx.lineTo(x + 5, y + 5); ctx.moveTo(x + 5, y - 5); ctx.lineTo(x - 5, y + 5); ctx.stroke();
    drawn.deaths.push({ t: d.t, victim: d.victim, killer: d.killer, x: d.x, z: d.z });
  }
  // Players as arrows pointing where they look, with their names.
  const frame = atOrBefore(data.frames, t);
  if (frame) for (const [id, x, z, yaw, alive] of frame[1]) {
    if (!present(id, t)) continue;
    const info = playerInfo(id), [sx, sy] = toScreen(x, z), a = yaw * Math.PI / 180;
    const dx = Math.sin(a), dy = -Math.cos(a), size = 9;
    ctx.fillStyle = alive ? COLOUR[info.side] : "rgba(90,90,90,0.6)";
    ctx.beginPath();
    ctx.moveTo(sx + dx * size, sy + dy * size);
    ctx.lineTo(sx - dx * size * 0.6 - dy * size * 0.6, sy - dy * size * 0.6 + dx * size * 0.6);
    ctx.lineTo(sx - dx * size * 0.6 + dy * size * 0.6, sy - dy * size * 0.6 - dx * size * 0.6);
    ctx.closePath(); ctx.fill();
    const talks = talking(id, t);
    if (talks) { ctx.strokeStyle = "#2a9d3a"; ctx.lineWidth = 2; ctx.beginPath(); ctx.arc(sx, sy, size + 4, 0, 2 * Math.PI); ctx.stroke(); }
    ctx.fillStyle = "#111"; ctx.font = "12px sans-serif"; ctx.fillText(info.name, sx + 10, sy - 8);
    drawn.players.push({ id, name: info.name, side: info.side, x, z, yaw, alive, talking: talks,
                         sx: Math.round(sx * 10) / 10, sy: Math.round(sy * 10) / 10 });
  }
  // The scoreboard in force at t.
  const score = atOrBefore(data.scores, t);
  const lines = score ? score.lines.map(([id, kills, deaths]) => ({ id, name: playerInfo(id).name, side: playerInfo(id).side, kills, deaths })) : [];
  drawn.score = { german: score ? score.german : 0, american: score ? score.american : 0, lines };
  let html = "<tr><th>Player</th><th>Kills</th><th>Deaths</th></tr>";
  for (const side of [0, 1]) {
    html += `<tr class="${side ? "american" : "german"}"><th>${SIDE[side]}</th><th>${side ? drawn.score.american : drawn.score.german}</th><th></th></tr>`;
    for (const l of lines.filter(l => l.side === side).sort((a, b) => b.kills - a.kills))
      html += `<tr class="${side ? "american" : "german"}"><td>${escapeHtml(l.name)}</td><td>${l.kills}</td><td>${l.deaths}</td></tr>`;
  }
  document.getElementById("scoreboard").innerHTML = html;
  const phase = atOrBefore(data.phases, t);
  drawn.phase = phase ? phase.name : "";
  document.getElementById("phase").textContent = phase
    ? phase.name + (phase.name === "end" ? (phase.winner >= 0 ? ": " + SIDE[phase.winner] + " side wins" : ": a draw") : "") : "";
  document.getElementById("time").textContent = t.toFixed(1) + " s";
  view = drawn;
  window.replayView = view;
  document.getElementById("drawn").textContent = JSON.stringify(view);
}
function escapeHtml(s) { return String(s).replace(/[&<>"']/g, c => "&#" + c.charCodeAt(0) + ";"); }

function seek(t) {
  t = Math.max(0, Math.min(data.duration, t));
  timeline.value = t;
  draw(t);
}
function tick(now) {
  if (!playing) { last = null; return; }
  if (last !== null) {
    const t = Number(view.t) + (now - last) / 1000 * Number(document.getElementById("speed").value);
    seek(t);
    if (t >= data.duration) { playing = false; draw(data.duration); }
  }
  last = now;
  if (playing) requestAnimationFrame(tick);
}
document.getElementById("play").addEventListener("click", () => {
  if (!data || playing) return;
  if (view.t >= data.duration) seek(0);
  playing = true; last = null; draw(view.t); requestAnimationFrame(tick);
});
document.getElementById("pause").addEventListener("click", () => { playing = false; if (data) draw(view.t); });
timeline.addEventListener("input", () => { if (data) draw(Number(timeline.value)); });

fetch("replay.json").then(r => r.json()).then(d => {
  data = d;
  B = bounds();
  timeline.max = d.duration;
  document.getElementById("title").textContent =
    `Replay of ${d.header.scene} in room "${d.header.room}" (${d.players.length} players, ${d.duration.toFixed(1)} s)`;
  document.getElementById("status").textContent = d.stopped ? "The file ends early: " + d.stopped : "";
  const q = new URLSearchParams(location.search);
  seek(q.has("t") ? Number(q.get("t")) : 0);
  if (q.get("play") === "1") document.getElementById("play").click();
}).catch(e => { document.getElementById("status").textContent = "cannot load the replay: " + e; });
</script>
</body>
</html>
)PAGE";

}  // namespace

// The view points at static storage, so it stays valid for the whole run and callers need not copy
// it. The text holds no match data: the same page serves any replay, provided replay.json is
// served beside it, since the fetch uses a relative name.
std::string_view ReplayPageHtml() { return kPage; }

}  // namespace ferrox::replay
