// A stand-in for the desktop shell's command bridge, for looking at the page
// in an ordinary browser. It is never part of the build output.
//
// Query parameters:
//   scenario=list (default) | empty | failing | lan-only
//   open=add | share | update     opens a dialog once the list has loaded
//   update=available | upToDate | error | downloading
//   fill=TEXT                     with open=add: types TEXT, picks "lan" and submits
(() => {
  const params = new URLSearchParams(location.search);
  const scenario = params.get('scenario') ?? 'list';
  const updateScenario = params.get('update') ?? 'available';
  let counter = 3;

  const previews =
    scenario === 'empty' || scenario === 'failing'
      ? []
      : [
          {
            id: 'preview-3',
            name: 'marketing-site',
            path: '/home/mei/projects/clients/northwind/marketing-site/build/output/static/public',
            port: 41873,
            urls: ['http://127.0.0.1:41873/', 'http://192.168.1.23:41873/', 'http://10.8.0.4:41873/'],
            scope: 'lan',
            startedAt: '2025-05-02T09:14:03Z',
          },
          {
            id: 'preview-2',
            name: '产品文档',
            path: '/home/mei/文档/产品文档',
            port: 38211,
            urls: ['http://127.0.0.1:38211/'],
            scope: 'local',
            startedAt: '2025-05-02T09:10:44Z',
          },
          {
            id: 'preview-1',
            name: 'photos',
            path: '/srv/photos',
            port: 35002,
            urls: scenario === 'lan-only' ? ['http://127.0.0.1:35002/'] : ['http://192.168.1.23:35002/'],
            scope: 'lan',
            startedAt: '2025-05-02T09:01:12Z',
          },
        ];

  const delay = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const fail = (code, message) => ({ err: { code, message } });
  const ok = (reply) => ({ ok: reply });

  const statusFor = {
    available: {
      phase: 'available',
      currentVersion: '0.1.2',
      version: '0.2.0',
      notes: '新增：局域网地址的二维码更清晰。\n修复：停止预览后端口未及时释放的问题。\n改进：更快地读取大型目录。',
      downloaded: 0,
      total: null,
      message: null,
    },
    upToDate: { phase: 'upToDate', currentVersion: '0.1.2', version: null, notes: null, downloaded: 0, total: null, message: null },
    error: { phase: 'error', currentVersion: '0.1.2', version: null, notes: null, downloaded: 0, total: null, message: '无法连接更新服务器，请检查网络后重试。' },
    downloading: { phase: 'downloading', currentVersion: '0.1.2', version: '0.2.0', notes: null, downloaded: 1572864, total: 3145728, message: null },
  };

  const handlers = {
    preview_state: () =>
      scenario === 'failing'
        ? fail('SERVER_STOPPED', '预览服务已停止，请重启应用后重试。')
        : ok({ previews: [...previews], version: '0.1.2', folderPickerAvailable: true }),
    preview_pick_folder: async () => {
      await delay(400);
      return ok({ path: '/home/mei/下载/新建文件夹' });
    },
    preview_start: async ({ path, scope }) => {
      await delay(500);
      if (!path.startsWith('/')) return fail('INVALID_FOLDER', '请输入本机目录的完整路径。');
      counter += 1;
      const port = 40000 + counter;
      const preview = {
        id: `preview-${counter}`,
        name: path.split('/').filter(Boolean).pop() ?? path,
        path,
        port,
        urls: scope === 'lan' ? [`http://127.0.0.1:${port}/`, `http://192.168.1.23:${port}/`] : [`http://127.0.0.1:${port}/`],
        scope,
        startedAt: new Date().toISOString(),
      };
      previews.unshift(preview);
      return ok({ preview });
    },
    preview_stop: async ({ id }) => {
      await delay(600);
      const index = previews.findIndex((p) => p.id === id);
      if (index < 0) return fail('PREVIEW_NOT_FOUND', '预览已经停止，请刷新列表。');
      previews.splice(index, 1);
      return ok({ ok: true });
    },
    preview_open: () => ok({ ok: true }),
    preview_copy: () => ok({ ok: true }),
    update_state: () => ok(statusFor[updateScenario]),
    update_check: async () => {
      await delay(300);
      return ok(statusFor[updateScenario]);
    },
    update_install: async () => {
      await delay(300);
      return ok(statusFor.error);
    },
  };

  window.webkit = {
    messageHandlers: {
      ipc: {
        async postMessage({ cmd, args }) {
          const handler = handlers[cmd];
          return handler ? handler(args) : { err: `command ${cmd} not found` };
        },
      },
    },
  };

  const open = params.get('open');
  if (open !== null) {
    const selector = {
      add: '.toolbar-actions .button.primary',
      share: '.extra-addresses',
      update: '.update-trigger',
    }[open];
    const fill = () => {
      const text = params.get('fill');
      const input = document.querySelector('.folder-input input');
      if (text === null || input === null) return;
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, text);
      input.dispatchEvent(new Event('input', { bubbles: true }));
      document.querySelector('input[value="lan"]').click();
      setTimeout(() => document.querySelector('.dialog-actions .button.primary').click(), 50);
    };
    const tryOpen = () => {
      const target = document.querySelector(selector);
      if (target && !target.disabled) {
        target.click();
        setTimeout(fill, 50);
      } else setTimeout(tryOpen, 50);
    };
    window.addEventListener('load', () => setTimeout(tryOpen, 100));
  }
})();
