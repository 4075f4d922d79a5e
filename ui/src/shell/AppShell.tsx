import { useEffect, useRef, useState } from 'react';
import type { ReactNode, RefObject } from 'react';
import { DialogHost } from '../components/dialog';
import { logoUrl } from '../components/logo';
import { AffiliateImportView } from '../features/affiliate/AffiliateImportView';
import { ProductsView } from '../features/products/ProductsView';
import { ArticlesView } from '../features/articles/ArticlesView';
import { AnalyticsView } from '../features/analytics/AnalyticsView';
import { PipelineView } from '../features/pipeline/PipelineView';
import { AgendaView } from '../features/planning/AgendaView';
import { CategoriesView } from '../features/planning/CategoriesView';
import { ClustersView } from '../features/planning/ClustersView';
import { TopicsView } from '../features/planning/TopicsView';
import { TemplatesView } from '../features/templates/TemplatesView';
import { QueueView } from '../features/queue/QueueView';
import { DashboardView } from '../features/dashboard/DashboardView';
import { IntegrationsView } from '../features/integrations/IntegrationsView';
import { SettingsView } from '../features/settings/SettingsView';
import { SitesView } from '../features/sites/SitesView';
import { UpdatesView } from '../features/updates/UpdatesView';
import { ResearchView } from '../features/research/ResearchView';
import { RoastView } from '../features/roast/RoastView';
import { useUpdater } from '../features/updates/useUpdater';
import { LibraryView } from '../features/library/LibraryView';
import { LearningView } from '../features/learning/LearningView';
import { LanguageSwitch, useLanguage, useT } from '../i18n/language';
import { confirmLeave, hasUnsavedChanges } from '../components/unsavedChanges';
import { isAccessRefused, isConnected, onAccessRefusedChange, onConnectionChange } from '../lib/connection';
import { call } from '../lib/commandClient';
import { progressSetting, SetupWizard } from '../features/onboarding/SetupWizard';
import { preloadArticleList } from '../features/articles/articleList';
import { navItems } from './navItems';

export function AppShell() {
  const t = useT();
  const [view, setView] = useState('dashboard');
  const [wizard, setWizard] = useState<null | 'first' | 'site'>(null);
  const [articleToOpen, setArticleToOpen] = useState<number | null>(null);
  const language = useLanguage()[0];
  const connected = useConnected();
  const refused = useAccessRefused();
  // Unsaved edits in the view being left are only dropped when the owner agrees.
  // Without unsaved edits the switch happens at once; with them only after the owner agrees.
  const leaveThen = (go: () => void) => {
    if (!hasUnsavedChanges()) go();
    else void confirmLeave().then((leave) => leave && go());
  };
  const show = (next: string) => {
    if (next === 'articles') preloadArticleList();
    setArticleToOpen(null);
    setView(next);
  };
  const navigate = (next: string) => leaveThen(() => show(next));
  // A view chosen in the sidebar takes the focus to its heading, so that the keyboard goes on
  // in the view and a screen reader says where it is.
  const main = useRef<HTMLElement>(null);
  const [headingFocus, setHeadingFocus] = useState(0);
  useHeadingFocus(main, headingFocus);
  const choose = (next: string) =>
    leaveThen(() => {
      show(next);
      setHeadingFocus((count) => count + 1);
    });
  const openArticle = (id: number) =>
    leaveThen(() => {
      preloadArticleList();
      setArticleToOpen(id);
      setView('articles');
    });
  const openWizard = () => leaveThen(() => setWizard('site'));

  useEffect(() => {
    document.documentElement.lang = language;
  }, [language]);
  const updater = useUpdater();

  // First run: without the flag onboarding_done, and without both an AI key and a site, the
  // set-up wizard opens by itself; a wizard left half way (its progress is stored) opens again
  // to resume, although by then it has saved a key and a site. So does a "Set up a new website"
  // left half way, on the site it made. A failing read leaves the shell.
  useEffect(() => {
    Promise.all([call('get_settings'), call('list_sites')]).then(
      ([settings, sites]) => {
        const hasKey = Boolean(settings.anthropic_api_key) || Boolean(settings.openai_api_key);
        const inProgress = (settings.wizard_progress ?? '') !== '';
        if (settings.onboarding_done !== '1' && (inProgress || !(hasKey && sites.length > 0))) setWizard('first');
        else if ((settings[progressSetting('site')] ?? '') !== '') setWizard('site');
      },
      () => {},
    );
  }, []);

  if (wizard) {
    return (
      <div className="wizard-frame">
        {refused && <AccessRefusedBanner />}
        <SetupWizard
          mode={wizard}
          exit={(next) => {
            setWizard(null);
            if (next) navigate(next);
          }}
        />
        <DialogHost />
      </div>
    );
  }

  let content: ReactNode;
  switch (view) {
    case 'dashboard':
      content = <DashboardView navigate={navigate} openWizard={openWizard} />;
      break;
    case 'sites':
      content = <SitesView navigate={navigate} openWizard={openWizard} />;
      break;
    case 'categories':
      content = <CategoriesView />;
      break;
    case 'topics':
      content = <TopicsView />;
      break;
    case 'clusters':
      content = <ClustersView />;
      break;
    case 'queue':
      content = <QueueView openArticle={openArticle} />;
      break;
    case 'agenda':
      content = <AgendaView />;
      break;
    case 'articles':
      content = <ArticlesView key={articleToOpen ?? 'list'} initialArticleId={articleToOpen} />;
      break;
    case 'pipeline':
      content = <PipelineView />;
      break;
    case 'templates':
      content = <TemplatesView />;
      break;
    case 'updates':
      content = <UpdatesView updater={updater} />;
      break;
    case 'integrations':
      content = <IntegrationsView />;
      break;
    case 'settings':
      content = <SettingsView />;
      break;
    case 'research':
      content = <ResearchView />;
      break;
    case 'analytics':
      content = <AnalyticsView />;
      break;
    case 'affiliate':
      content = <AffiliateImportView />;
      break;
    case 'products':
      content = <ProductsView />;
      break;
    case 'style':
      content = <LibraryView />;
      break;
    case 'learning':
      content = <LearningView />;
      break;
    case 'roast':
      content = <RoastView />;
      break;
  }

  return (
    <div className="shell">
      <a className="skip-link" href="#main">
        {t('Skip to the main content')}
      </a>
      <aside className="sidebar">
        <img className="logo" src={logoUrl} alt="Quorvane" />
        <button type="button" className="btn btn-primary btn-full" onClick={openWizard}>
          {t('Set up a new website')}
        </button>
        <nav className="sidebar-nav" aria-label={t('Navigation')}>
          {navItems.map((item) => {
            const Icon = item.icon;
            return (
              <button
                key={item.id}
                type="button"
                className={item.id === view ? 'nav-item current' : 'nav-item'}
                aria-current={item.id === view ? 'page' : undefined}
                onClick={() => choose(item.id)}
              >
                <Icon size={16} aria-hidden="true" />
                <span>{t(item.label)}</span>
              </button>
            );
          })}
        </nav>
        {updater.version && (
          <button type="button" className="btn btn-update btn-full" onClick={() => navigate('updates')}>
            {t('Update available')}: v{updater.version}
          </button>
        )}
        <div className="sidebar-foot">
          <LanguageSwitch />
          <span className="version" title={`v${__APP_VERSION__}`}>
            Quorvane Desktop v0.1
          </span>
        </div>
      </aside>
      <main ref={main} className="main-area" id="main" tabIndex={-1}>
        {refused ? (
          <AccessRefusedBanner />
        ) : (
          !connected && (
            <div className="connection-banner" role="alert">
              {t('The app is not answering right now. The lists show what they last loaded; they reload once the app is back.')}
            </div>
          )
        )}
        {content}
      </main>
      <DialogHost />
    </div>
  );
}

// How long a view may take to draw its heading after it was chosen (a first load, say).
const HEADING_WAIT_MS = 3000;

/**
 * Puts the focus on the heading of the view in `main` each time `request` grows: at once when the
 * view shows its heading, otherwise as soon as it draws it. The focus stays where it is once the
 * owner has moved it on into the view.
 */
function useHeadingFocus(main: RefObject<HTMLElement | null>, request: number) {
  useEffect(() => {
    const area = main.current;
    if (request === 0 || !area) return;
    const focusHeading = () => {
      const heading = area.querySelector<HTMLElement>('h1');
      if (!heading) return false;
      const at = document.activeElement;
      if (at === null || at === document.body || at.closest('.sidebar') || at === area) heading.focus();
      return true;
    };
    if (focusHeading()) return;
    const watch = new MutationObserver(() => {
      if (focusHeading()) watch.disconnect();
    });
    watch.observe(area, { childList: true, subtree: true });
    const timer = setTimeout(() => watch.disconnect(), HEADING_WAIT_MS);
    return () => {
      watch.disconnect();
      clearTimeout(timer);
    };
  }, [main, request]);
}

/** Whether the page reaches the core, following the event stream. */
function useConnected(): boolean {
  const [connected, setConnected] = useState(isConnected);
  useEffect(() => onConnectionChange(setConnected), []);
  return connected;
}

/** Whether the core refused the page's token, following the event stream. */
function useAccessRefused(): boolean {
  const [refused, setRefused] = useState(isAccessRefused);
  useEffect(() => onAccessRefusedChange(setRefused), []);
  return refused;
}

/** A page of an earlier run of the app (or one opened without its address) says how to go on. */
function AccessRefusedBanner() {
  const t = useT();
  return (
    <div className="connection-banner" role="alert">
      {t('This page has no access to the app: it belongs to an earlier start of Quorvane, or was opened without its address. Start Quorvane again, or open the address it printed, and this page works again too.')}
    </div>
  );
}
