// The web remote's page: the login, then one WebSocket that brings the
// show's state (what changed) and takes the commands.
"use strict";
(function () {
  const $ = (id) => document.getElementById(id);
  let socket = null, state = {}, viewOnly = true, nextId = 1, confirmTimer = 0, noticeTimer = 0;
  let listShown = null, drawPending = false;

  function showLogin(message) {
    $("main").hidden = true;
    $("login").hidden = false;
    $("loginError").textContent = message || "";
    $("code").focus();
  }

  function connect() {
    const scheme = location.protocol === "https:" ? "wss://" : "ws://";
    socket = new WebSocket(scheme + location.host + "/live");
    socket.onmessage = (e) => received(JSON.parse(e.data));
    socket.onclose = (e) => {
      $("link").className = "down";
      $("link").textContent = "offline";
      socket = null;
      if (e.code === 4001) showLogin($("main").hidden ? "" : "Please log in again");
      else setTimeout(connect, 1000);
    };
  }

  function received(m) {
    if (m.hello) {
      viewOnly = m.viewOnly;
      state = m.state;
      listShown = null;
      $("login").hidden = true;
      $("main").hidden = false;
      $("viewOnly").hidden = !viewOnly;
      $("link").className = "";
      $("link").textContent = "live";
      document.querySelectorAll("button[data-cmd]").forEach((b) => { b.disabled = viewOnly; });
    } else if (m.state) {
      for (const key in m.state) {
        if (key === "cueRows") {
          for (const row in m.state.cueRows) state.cues[Number(row)] = m.state.cueRows[row];
          listShown = null;
        } else {
          state[key] = m.state[key];
          if (key === "cues") listShown = null;
        }
      }
    } else if ("answer" in m) {
      notice(m.ok ? "" : m.error);
      return;
    }
    if (!drawPending) {
      drawPending = true;
      requestAnimationFrame(draw);
    }
  }

  // A refusal stays in view for a while.
  function notice(text) {
    clearTimeout(noticeTimer);
    $("notice").textContent = text;
    if (text) noticeTimer = setTimeout(() => { $("notice").textContent = ""; }, 6000);
  }

  function send(cmd, row) {
    if (!socket || socket.readyState !== WebSocket.OPEN) {
      notice("Not connected");
      return;
    }
    const m = { cmd: cmd, id: nextId++ };
    if (row !== undefined) m.row = row;
    socket.send(JSON.stringify(m));
  }

  function cueText(row) {
    const c = state.cues && state.cues[row];
    return c ? c[0] + " " + c[1] : "-";
  }

  function drawList() {
    const body = $("cues").tBodies[0];
    body.textContent = "";
    (state.cues || []).forEach((c, i) => {
      const tr = body.insertRow();
      tr.dataset.row = i;
      tr.style.background = c[4];
      tr.style.color = c[5];
      const cells = [["num", c[0]], ["type", ""], ["desc", c[1]], ["kind", c[3] || c[2]]];
      for (const [cls, text] of cells) {
        const td = tr.insertCell();
        td.className = cls;
        td.textContent = text;
      }
      tr.cells[1].style.background = c[6];
    });
    listShown = state.cues;
  }

  function drawPlaying() {
    const box = $("playing");
    box.textContent = "";
    for (const p of state.playing || []) {
      const line = document.createElement("div");
      line.className = "line";
      line.dataset.row = p.row;
      line.innerHTML = '<div class="top"><span class="num"></span><span class="desc"></span>' +
        '<span class="mark"></span><span class="times"><span class="elapsed"></span> ' +
        '<span class="remaining"></span></span></div><div class="bar"><span></span></div>';
      line.querySelector(".num").textContent = p.number;
      line.querySelector(".desc").textContent = p.description;
      const mark = line.querySelector(".mark");
      mark.textContent = p.state;
      mark.classList.add(p.state || "none");
      line.querySelector(".elapsed").textContent = p.elapsed;
      line.querySelector(".remaining").textContent = p.remaining;
      const bar = line.querySelector(".bar");
      if (p.progress < 0) bar.hidden = true;
      else bar.firstChild.style.width = (p.progress * 100).toFixed(1) + "%";
      box.appendChild(line);
    }
  }

  function draw() {
    drawPending = false;
    $("showName").textContent = state.show || "No show open";
    if (listShown !== state.cues) drawList();
    for (const tr of $("cues").tBodies[0].rows) {
      const row = Number(tr.dataset.row);
      tr.classList.toggle("selected", row === state.selected);
      tr.classList.toggle("next", row === state.next);
    }
    $("selected").textContent = cueText(state.selected);
    $("next").textContent = cueText(state.next);
    drawPlaying();
  }

  function go() {
    const b = $("go");
    if (state.confirmGo && !b.classList.contains("confirm")) {
      b.classList.add("confirm");
      b.textContent = "Tap to confirm GO";
      confirmTimer = setTimeout(unconfirm, 3000);
      return;
    }
    unconfirm();
    send("go");
  }

  function unconfirm() {
    clearTimeout(confirmTimer);
    $("go").classList.remove("confirm");
    $("go").textContent = "GO";
  }

  document.addEventListener("DOMContentLoaded", () => {
    $("loginForm").addEventListener("submit", async (e) => {
      e.preventDefault();
      const r = await fetch("/login", { method: "POST", body: $("code").value,
                                         credentials: "same-origin" });
      $("code").value = "";
      if (r.ok) connect();
      else showLogin("Wrong code");
    });
    $("go").addEventListener("click", go);
    document.querySelectorAll("#buttons button[data-cmd]").forEach((b) => {
      b.addEventListener("click", () => send(b.dataset.cmd));
    });
    $("cues").addEventListener("click", (e) => {
      const tr = e.target.closest("tr[data-row]");
      if (tr && !viewOnly) send("select", Number(tr.dataset.row));
    });
    connect();
  });
})();
