import { useState } from 'react';
import type { ReactNode } from 'react';
import { DialogHost } from '../components/dialog';
import { ArticlesView } from '../features/articles/ArticlesView';
import { EmptyState, PageFrame } from '../components/widgets';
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
import { LibraryView } from '../features/library/LibraryView';
import { LanguageSwitch, useT } from '../i18n/language';
import { navItems } from './navItems';

export function AppShell() {
  const t = useT();
  const [view, setView] = useState('dashboard');
  const [wizard, setWizard] = useState<null | 'site'>(null);
  const [articleToOpen, setArticleToOpen] = useState<number | null>(null);
  const navigate = (next: string) => {
    setArticleToOpen(null);
    setView(next);
  };
  const openArticle = (id: number) => {
    setArticleToOpen(id);
    setView('articles');
  };
  const openWizard = () => setWizard('site');

  if (wizard) {
    return (
      <div className="wizard-frame">
        <PageFrame
          title={t('Set up a new website')}
          actions={
            <button type="button" className="btn btn-secondary" onClick={() => setWizard(null)}>
              {t('Back to the app')}
            </button>
          }
        >
          <EmptyState text={t('The guided setup is not available in this version yet.')} />
        </PageFrame>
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
      content = <UpdatesView />;
      break;
    case 'integrations':
      content = <IntegrationsView />;
      break;
    case 'settings':
      content = <SettingsView />;
      break;
    // Knowledge library
    case 'style':
      content = <LibraryView />;
      break;
    default: {
      const item = navItems.find((entry) => entry.id === view);
      content = (
        <PageFrame title={t(item?.label ?? view)}>
          <EmptyState text={t('This view is not available in this version yet.')} />
        </PageFrame>
      );
    }
  }

  return (
    <div className="shell">
      <aside className="sidebar">
        <img className="logo" src="/logo.png" alt="Quorvane" />
        <button type="button" className="btn btn-primary btn-full" onClick={openWizard}>
          {t('Set up a new website')}
        </button>
        <nav aria-label="Navigation">
          {navItems.map((item) => {
            const Icon = item.icon;
            return (
              <button
                key={item.id}
                type="button"
                className={item.id === view ? 'nav-item current' : 'nav-item'}
                aria-current={item.id === view ? 'page' : undefined}
                onClick={() => navigate(item.id)}
              >
                <Icon size={16} aria-hidden="true" />
                <span>{t(item.label)}</span>
              </button>
            );
          })}
        </nav>
        <div className="sidebar-foot">
          <LanguageSwitch />
          <span className="version" title={`v${__APP_VERSION__}`}>
            Quorvane Desktop v0.1
          </span>
        </div>
      </aside>
      <main className="main-area">{content}</main>
      <DialogHost />
    </div>
  );
}
